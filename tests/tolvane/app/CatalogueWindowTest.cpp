#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QAction>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>
#include "tolvane/app/CaptureListView.h"
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

class CatalogueWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings(
            "[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n"
            "[FileType]\n视频文件=1.flv|0.mp4|\n音频文件=1.mp3|0.wav|\n图片文件=0.JPG|\n自定义类型="
            "\nhwnd=1\n");
        ASSERT_TRUE(startTolvane());
        settingsWindow().showPage(3);
        tree = settingsWindow().TVV1;
    }

    QTreeWidgetItem* category(int index) { return tree->topLevelItem(index); }
    std::string classify(const char* address) {
        return main().core().catalogue.get()->FileType(address);
    }

    // A real click on a node's check box: the pointer moves over it first, as a hand does.
    void clickCheckBox(QTreeWidgetItem* node) {
        tree->scrollToItem(node);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualItemRect(node);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QPoint box =
            tree->style()
                ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree)
                .center();
        QTest::mouseMove(tree->viewport(), box);
        QMouseEvent move(QEvent::MouseMove, box, tree->viewport()->mapToGlobal(box), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
        QCoreApplication::processEvents();  // the rules run after the tree's own toggle
    }

    QTreeWidget* tree = nullptr;
};

TEST_F(CatalogueWindowTest, TreeLoadsFromTheSettingsAndClassifiesAtOnce) {
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    EXPECT_EQ(category(0)->text(0), QStringLiteral("视频文件"));
    EXPECT_EQ(category(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(category(2)->checkState(0), Qt::Unchecked);
    ASSERT_EQ(category(1)->childCount(), 2);
    EXPECT_EQ(category(1)->child(1)->text(0), QStringLiteral(".wav"));
    EXPECT_EQ(tree->toolTip(), QStringLiteral("在相应的项目上点右键，即可[增加]/[删除]操作。"));
    EXPECT_EQ(classify("http://h/a.mp3"), gbk::fromUtf8("音频文件"));
    EXPECT_EQ(classify("http://h/a.wav"), "");

    // Ticking .wav by hand lists it at once, before anything is saved.
    clickCheckBox(category(1)->child(1));
    EXPECT_EQ(category(1)->child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(classify("http://h/a.wav"), gbk::fromUtf8("音频文件"));
    EXPECT_EQ(readSetting(settingkeys::kFileType, "音频文件"), QStringLiteral("1.mp3|0.wav|"));

    // chk1 decides undefined types, written at once.
    EXPECT_EQ(classify("http://h/dir"), gbk::fromUtf8("未定义"));
    settingsWindow().chk1->click();
    EXPECT_EQ(classify("http://h/dir"), "");
    EXPECT_EQ(readSetting(settingkeys::kFileType, settingkeys::kUndefinedTypesText),
              QStringLiteral("0"));

    // "确定" writes every category, and leaves other keys of the section alone.
    settingsWindow().btn1->click();
    EXPECT_FALSE(settingsWindow().isVisible());
    EXPECT_EQ(readSetting(settingkeys::kFileType, "音频文件"), QStringLiteral("1.mp3|1.wav|"));
    EXPECT_EQ(readSetting(settingkeys::kFileType, "图片文件"), QStringLiteral("0.JPG|"));
    EXPECT_EQ(readSetting(settingkeys::kFileType, "自定义类型"), QString());
    EXPECT_EQ(readSetting(settingkeys::kFileType, settingkeys::kWindowHandle), QStringLiteral("1"));
}

TEST_F(CatalogueWindowTest, ClickRulesKeepCategoriesAndExtensionsInStep) {
    QTreeWidgetItem* video = category(0);
    // Clicking a ticked category clears all its extensions; clicking again ticks them all.
    clickCheckBox(video);
    EXPECT_EQ(video->checkState(0), Qt::Unchecked);
    EXPECT_EQ(video->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(video->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(classify("http://h/a.flv"), "");
    clickCheckBox(video);
    EXPECT_EQ(video->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(video->child(1)->checkState(0), Qt::Checked);

    // Clearing the last ticked extension clears its category; ticking one ticks it.
    QTreeWidgetItem* picture = category(2);
    clickCheckBox(picture->child(0));
    EXPECT_EQ(picture->checkState(0), Qt::Checked);
    clickCheckBox(picture->child(0));
    EXPECT_EQ(picture->checkState(0), Qt::Unchecked);
}

TEST_F(CatalogueWindowTest, AddAndDeleteFileTypes) {
    auto add = [&](QTreeWidgetItem* selected, std::optional<QString> answer) {
        tree->setCurrentItem(selected);
        dialogs_.inputs.push_back(answer);
        main().findChild<QAction*>(QStringLiteral("MenuItem1"))->trigger();
    };
    QTreeWidgetItem* audio = category(1);
    add(audio->child(0), QStringLiteral("  ogg "));  // an extension selected: its category takes it
    ASSERT_EQ(audio->childCount(), 3);
    EXPECT_EQ(audio->child(2)->text(0), QStringLiteral(".ogg"));
    EXPECT_EQ(audio->child(2)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(audio->isExpanded());
    ASSERT_EQ(dialogs_.prompts.size(), 1u);
    EXPECT_EQ(
        dialogs_.prompts[0],
        QStringLiteral("添加新文件类型，输入文件扩展名，如\".jpg\"\r\n添加到 <音频文件> 大类中"));
    EXPECT_EQ(dialogs_.messages.back().text, QStringLiteral("添加成功"));

    add(category(4), QStringLiteral(".jpg"));  // exists as .JPG in another category
    EXPECT_EQ(dialogs_.messages.back().text, QStringLiteral("此文件类型已经存在！添加失败"));
    EXPECT_EQ(tree->currentItem(), category(2)->child(0));
    EXPECT_EQ(category(4)->childCount(), 0);

    add(category(4), std::nullopt);  // cancelled
    EXPECT_EQ(dialogs_.messages.back().text, QStringLiteral("输入有误！添加失败"));
    EXPECT_EQ(dialogs_.messages.back().kind, Dialogs::Kind::Warning);
    add(category(4), QStringLiteral("   "));
    EXPECT_EQ(dialogs_.messages.back().text, QStringLiteral("输入有误！添加失败"));
    EXPECT_EQ(category(4)->childCount(), 0);

    // Deleting the only ticked extension leaves the category ticked until the next click.
    QTreeWidgetItem* video = category(0);
    tree->setCurrentItem(video->child(0));
    main().findChild<QAction*>(QStringLiteral("MenuItem2"))->trigger();
    ASSERT_EQ(video->childCount(), 1);
    EXPECT_EQ(video->checkState(0), Qt::Checked);
    EXPECT_EQ(classify("http://h/a.flv"), gbk::fromUtf8("未定义"));
    tree->setCurrentItem(video);
    main()
        .findChild<QAction*>(QStringLiteral("MenuItem2"))
        ->trigger();  // a category is never deleted
    EXPECT_EQ(tree->topLevelItemCount(), 5);
}

TEST_F(CatalogueWindowTest, AnAdditionThatWouldNotReadBackWholeIsRefused) {
    // The custom category starts empty; its value is read back up to 2047 characters.
    struct Case {
        const char* name;
        std::vector<QString> before;
        int lastLetters;  // the last extension: a dot and this many letters
        bool added;
    };
    const Case cases[] = {
        {"alone, the value just fits", {}, 2044, true},  // "0." 2044 "|" = 2047
        {"alone, one character past", {}, 2045, false},
        {"after others, just fits", {".a", ".bb"}, 2035, true},  // 9 + 2038
        {"after others, one character past", {".a", ".bb"}, 2036, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* custom = category(4);
        while (custom->childCount() > 0) {
            delete custom->takeChild(0);
        }
        for (const QString& extension : c.before) {
            tree->setCurrentItem(custom);
            dialogs_.inputs.push_back(extension);
            main().findChild<QAction*>(QStringLiteral("MenuItem1"))->trigger();
        }
        const QString last = QLatin1Char('.') + QString(c.lastLetters, QLatin1Char('x'));
        tree->setCurrentItem(custom);
        dialogs_.inputs.push_back(last);
        main().findChild<QAction*>(QStringLiteral("MenuItem1"))->trigger();

        const int expected = static_cast<int>(c.before.size()) + (c.added ? 1 : 0);
        ASSERT_EQ(custom->childCount(), expected);
        if (!c.added) {
            EXPECT_EQ(dialogs_.messages.back().kind, Dialogs::Kind::Warning);
            EXPECT_EQ(dialogs_.messages.back().text,
                      QStringLiteral("<自定义类型> 大类的文件类型已经写满（设置文件中每个大类最多"
                                     "保存 2047 个字符）！添加失败\r\n请先删除不用的文件类型。"));
        }
        // What "确定" stores comes back whole at the next start.
        settingsWindow().btn1->click();
        const Catalogue stored = Catalogue::load(ProfileFile(settingsPath()));
        ASSERT_EQ(stored.categories[4].extensions.size(), static_cast<size_t>(expected));
        for (int e = 0; e < expected; ++e) {
            EXPECT_EQ(gbk::decode(stored.categories[4].extensions[static_cast<size_t>(e)].text),
                      custom->child(e)->text(0));
        }
    }
}

TEST_F(CatalogueWindowTest, RefusedSaveKeepsTheWindowOpen) {
    ASSERT_EQ(::chmod(settingsPath().c_str(), 0444), 0);
    settingsWindow().btn1->click();
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_TRUE(settingsWindow().isVisible());
    ::chmod(settingsPath().c_str(), 0644);
}

TEST_F(CatalogueWindowTest, SelectedEntryAndRedRows) {
    CaptureStore& store = main().core().store;
    auto addRow = [&](const char* type, const char* address) {
        auto text = makeSharedText(address);
        return store.append(CaptureList::All,
                            CaptureRow{0,
                                       gbk::fromUtf8(type),
                                       gbk::fromUtf8("本机→→网络"),
                                       text,
                                       {},
                                       std::make_shared<const LvData>(LvData{"1.2.3.4:80", text})});
    };
    addRow("自定义类型", "http://h/a.FLV");
    addRow("图片文件", "http://h/b.jpg");
    addRow("音频文件", "http://h/c.mp3");
    addRow("视音频文件", "rtsp://h/d");
    main().LV1Model->flush();
    EXPECT_FALSE(main().LVSLT().has_value());

    const QStringList red = [&] {
        QStringList colours;
        for (int row = 0; row < main().LV1Model->rowCount(); ++row) {
            colours << main()
                           .LV1Model->data(main().LV1Model->index(row, 0), Qt::ForegroundRole)
                           .toString();
        }
        return colours;
    }();
    EXPECT_EQ(red, QStringList({"#ff0000", "", "#ff0000", "#ff0000"}));

    // Three rows selected: the topmost one counts.
    QItemSelectionModel* selection = main().LV1->selectionModel();
    for (int row : {3, 1, 2}) {
        selection->select(main().LV1Model->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ASSERT_TRUE(main().LVSLT().has_value());
    EXPECT_EQ(main().LVSLT()->address, "http://h/b.jpg");

    // With a category view open, only its own selection counts.
    main().findChild<QAction*>(QStringLiteral("N45"))->trigger();
    EXPECT_FALSE(main().LVSLT().has_value());
    main().lv2->selectionModel()->select(main().lv2Model->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(main().LVSLT().has_value());
    EXPECT_EQ(main().LVSLT()->address, "http://h/b.jpg");
    EXPECT_EQ(main().LVSLT()->data->Endpoint, "1.2.3.4:80");

    // The open view is fed live by the extractor.
    category(2)->child(0)->setCheckState(0, Qt::Checked);  // .JPG
    main().core().extractor.Searchs(
        makeSharedText("<img src=\"http://h/new.jpg\"> <a href=\"http://h/x.mp3\">"), "5.6.7.8:80",
        false);
    main().lv2Model->flush();
    EXPECT_EQ(main().lv2Model->rowCount(), 2);
    EXPECT_EQ(main().lv2Model->data(main().lv2Model->index(1, 1), Qt::DisplayRole).toString(),
              QStringLiteral("http://h/new.jpg"));
}

}  // namespace
