// Opens the main windows of the three programs with sample content and saves a picture of
// each into the folder given as argument. Run by scripts/screenshots.sh on a virtual X
// display; not a test.
#include "common/GbkCodec.h"
#include "common/SettingKeys.h"
#include "common/gui/ChineseDesktop.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "kestrum/TaskRecord.h"
#include "novrel/NovrelWindow.h"
#include "support/ScriptedDialogs.h"
#include "tolvane/app/AboutBox.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/FilterDialog.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/app/TolvaneApp.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

// Lets the window settle, then saves what it shows.
bool save(QWidget& window, const QDir& out, const char* name) {
    window.show();
    window.raise();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

CaptureRow row(const char* type, const char* direction, const char* address) {
    CaptureRow row;
    row.caption = gbk::fromUtf8(type);
    row.direction = gbk::fromUtf8(direction);
    row.address = makeSharedText(address);
    row.data = std::make_shared<const LvData>(LvData{"203.0.113.7:80", makeSharedText("GET")});
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    chinesedesktop::install(application);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window-screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    QTemporaryDir tolvaneFolder;
    writeFile(tolvaneFolder.filePath(QString::fromStdString(settingkeys::kFileName)),
              QByteArray::fromStdString(gbk::fromUtf8(
                  "[system]\r\nversion=4.7\r\nautoRun=0\r\nAdaptorName=lo\r\n"
                  "vendorHost=127.0.0.1:9\r\n\r\n[FileType]\r\n视频文件=1.flv|1.mp4|1.rmvb|\r\n"
                  "音频文件=1.mp3|1.wma|\r\n图片文件=1.jpg|1.png|1.gif|\r\n文本文件=1.txt|\r\n")));
    ScriptedDialogs dialogs;
    RecordingShell shell;
    TolvaneApp tolvane(
        {tolvaneFolder.path(), {tolvaneFolder.path(), tolvaneFolder.path()}, &dialogs, &shell});
    if (!tolvane.start()) {
        std::fprintf(stderr, "Tolvane did not start\n");
        return 1;
    }
    MainWindow& main = *tolvane.mainWindow();
    const char* out_ = "本机→→网络";
    const char* in = "网络→→本机";
    for (const CaptureRow& r :
         {row("视频文件", out_, "http://video.example.com/clips/2026/river.flv"),
          row("音频文件", out_, "http://music.example.net/album/01-morning.mp3"),
          row("图片文件", in, "http://img.example.org/photos/lake.jpg"),
          row("图片文件", in, "http://img.example.org/photos/hill.png"),
          row("视音频文件", out_, "rtsp://stream.example.com/live/channel1"),
          row("文本文件", out_, "http://docs.example.com/notes/readme.txt"),
          row("音频文件", in, "http://music.example.net/album/02-noon.wma")}) {
        tolvane.core().store.append(CaptureList::All, r);
    }
    main.LV1Model->flush();
    ok = save(main, out, "tolvane-main") && ok;
    main.N18Click();
    ok = save(*tolvane.settingsWindow(), out, "tolvane-settings") && ok;
    tolvane.settingsWindow()->close();
    main.N39Click();
    ok = save(*main.filterDialog(), out, "tolvane-filter") && ok;
    main.filterDialog()->close();
    main.N32Click();
    ok = save(*main.aboutBox(), out, "tolvane-about") && ok;
    main.aboutBox()->close();
    main.hide();

    QTemporaryDir kestrumFolder;
    KestrumWindow kestrum(kestrumFolder.path(), dialogs, shell);
    kestrum.FormCreate();
    for (const char* name : {"river.flv", "01-morning.mp3", "lake.jpg"}) {
        auto record = std::make_unique<TaskRecord>();
        record->Host = "example.com";
        record->SavePath = gbk::fromUtf8("/home/user/下载/") + name;
        record->Request = std::string("GET /") + name + " HTTP/1.1\r\nHost: example.com";
        kestrum.addTask(std::move(record), std::string("http://example.com/") + name);
    }
    ok = save(kestrum, out, "kestrum-main") && ok;
    QApplication::clipboard()->setText(
        QStringLiteral("GET /clips/2026/river.flv HTTP/1.1\r\nHost: video.example.com\r\n"
                       "User-Agent: Mozilla/5.0\r\nAccept: */*\r\n"));
    NewTaskDialog newTask(kestrum, dialogs, &kestrum);
    ok = save(newTask, out, "kestrum-newtask") && ok;
    newTask.hide();
    kestrum.hide();

    QTemporaryDir novrelFolder;
    writeFile(novrelFolder.filePath(QString::fromStdString(settingkeys::kFileName)),
              "[system]\r\nVersion=4.7\r\nvendorHost=127.0.0.1:9\r\n");
    NovrelWindow novrel(novrelFolder.path(), dialogs);
    novrel.updater().FormCreate();
    for (const char* line : {"", "查询版本信息...", "", "新版本：4.8", "", "下载升级文件列表...",
                             "", "开始下载文件...", "", "下载完毕:tolvane", "", "升级成功！"}) {
        novrel.mmo1->appendPlainText(QString::fromUtf8(line));
    }
    ok = save(novrel, out, "novrel") && ok;
    return ok ? 0 : 1;
}
