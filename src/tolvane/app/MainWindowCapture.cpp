// Capture runs, the work modes, the adapters menu and the timers of start-up and adapters.
#include "MainWindow.h"

#include "AdapterChoice.h"
#include "AdapterTest.h"
#include "CaptureFileRun.h"
#include "KeyLogFile.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"
#include "common/Shell.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>

void MainWindow::connectCapture() {
    connect(btn3, &QToolButton::clicked, this, &MainWindow::Star);
    connect(N12, &QAction::triggered, this, &MainWindow::Star);
    connect(btn4, &QToolButton::clicked, this, &MainWindow::Stop);
    connect(N13, &QAction::triggered, this, &MainWindow::Stop);

    // The capture thread changes the lists and the local addresses; the window follows on
    // its own thread, in the order of the changes.
    core_.store.setPendingListener([models = std::array{LV1Model, lv2Model}](CaptureList list) {
        models[static_cast<size_t>(list)]->schedule();
    });
    // Told on the capture thread; the window answers on its own.
    core_.run.setFailureListener([this](const TSniffThread::Failure& failure) {
        QMetaObject::invokeMethod(
            this,
            [this, outOfRoom = failure.outOfRoom, reason = QString::fromStdString(failure.reason)] {
                captureFailed(outOfRoom, reason);
            },
            Qt::QueuedConnection);
    });
    core_.localAddresses.setChangeListener([this] {
        QMetaObject::invokeMethod(
            cbb2,
            [combo = cbb2, &addresses = core_.localAddresses] {
                QStringList items;
                for (const std::string& address : addresses.takeChange()) {
                    items << QString::fromStdString(address);
                }
                combo->clear();
                combo->addItems(items);
                combo->setCurrentIndex(static_cast<int>(items.size()) - 1);
            },
            Qt::QueuedConnection);
    });
}

// The menu follows the adapter choice; the adapter test runs its trials through the start
// and stop buttons' handlers.
void MainWindow::followAdapters() {
    adapters_ = std::make_unique<AdapterChoice>(*settings_);
    adapterTest_ = std::make_unique<AdapterTest>(*adapters_, core_.handler, dialogs_);
    connect(adapters_.get(), &AdapterChoice::listed, this, [this] {
        for (const Adapter& adapter : adapters_->adapters()) {
            addAdapterItem(adapter.name, adapter.name == adapters_->SelectedAdapter());
        }
    });
    connect(adapters_.get(), &AdapterChoice::selected, this, [this](int index) {
        for (int i = 0; i < adapterCount(); ++i) {
            adapterItem(i)->setChecked(i == index);
        }
    });
    connect(adapters_.get(), &AdapterChoice::driverOfferWanted, this, [this] {
        tmr4.setInterval(1);
        tmr4.start();
    });
    connect(adapters_.get(), &AdapterChoice::testWanted, this, [this] { tmr5.start(1000); });
    connect(adapterTest_.get(), &AdapterTest::startCapture, this, &MainWindow::Star);
    connect(adapterTest_.get(), &AdapterTest::stopCapture, this, &MainWindow::Stop);
    connect(adapterTest_.get(), &AdapterTest::idle, this, &MainWindow::autoStartWhenFree);
}

const std::string& MainWindow::selectedAdapter() const {
    return adapters_->SelectedAdapter();
}

void MainWindow::addAdapterItem(const std::string& deviceName, bool checked) {
    // The caption is the device name verbatim: no letter of it becomes a hot key.
    QString caption = gbk::decode(deviceName);
    auto* item = new QAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")), N1);
    item->setData(QByteArray::fromStdString(deviceName));
    item->setCheckable(true);
    item->setChecked(checked);
    connect(item, &QAction::triggered, this, [this, item] { c(item); });
    N1->insertAction(dfgd1, item);
    adapterItems_.push_back(item);
}

void MainWindow::c(QAction* item) {
    const auto position =
        std::find(adapterItems_.begin(), adapterItems_.end(), item) - adapterItems_.begin();
    runGuarded(dialogs_, [&] { adapters_->select(static_cast<int>(position)); });
}

void MainWindow::beginRun() {
    clearRunLists();
    LV1Model->flush();
    prepareRun();
}

void MainWindow::clearRunLists() {
    core_.store.clear(CaptureList::All);
    core_.streams.stats.reset();
}

void MainWindow::prepareRun() {
    core_.queue.clear();
    applyKeyLogFile();
}

void MainWindow::Star() {
    // A capture file being read holds the lists (the adapter test may ask all the same).
    if (fileRun_ != nullptr) {
        return;
    }
    beginRun();
    switch (core_.run.start(selectedAdapter())) {
        case CaptureRun::StartResult::NoDeviceList:
            return;
        case CaptureRun::StartResult::AdapterMissing:
            dialogs_.message(Dialogs::Kind::Information,
                             QStringLiteral("网络适配器设置错误，程序将会测试所有网络适配器！"),
                             Dialogs::Buttons::Ok);
            tmr5.start(1000);
            return;
        case CaptureRun::StartResult::OpenFailed:
            // The library's own error text is not shown; the user is told what to do.
            dialogs_.message(
                Dialogs::Kind::Error,
                QStringLiteral("无法打开网络适配器“%1”！\r\n\r\n"
                               "抓包需要 root 权限，或者先给程序授予抓包权限：\r\n"
                               "sudo setcap cap_net_raw,cap_net_admin=eip %2")
                    .arg(gbk::decode(selectedAdapter()), QApplication::applicationFilePath()),
                Dialogs::Buttons::Ok);
            return;
        case CaptureRun::StartResult::Started:
            btn3->setEnabled(false);
            N12->setEnabled(false);
            N61->setEnabled(false);
            bsSkinStatusPanel5->setText(QStringLiteral("开始嗅探"));
            return;
    }
}

void MainWindow::Stop() {
    // Stopping while a file is read ends the reading; its end sets the window back.
    if (fileRun_ != nullptr) {
        fileRun_->cancel();
        return;
    }
    core_.run.stop();
    btn3->setEnabled(true);
    N12->setEnabled(true);
    N61->setEnabled(true);
    core_.handler.clearFilter();
    core_.store.ListBusy = false;
    bsSkinStatusPanel5->setText(QStringLiteral("停止嗅探"));
}

void MainWindow::captureFailed(bool outOfRoom, const QString& reason) {
    Stop();
    tellHarvestFailure(QStringLiteral("嗅探"), outOfRoom, reason);
}

void MainWindow::tellHarvestFailure(const QString& stopped, bool outOfRoom, const QString& reason) {
    dialogs_.message(Dialogs::Kind::Error,
                     outOfRoom
                         ? QStringLiteral("列表占用的内存已达上限，%1已停止。\r\n\r\n"
                                          "清空列表后可以重新开始嗅探；在“设置”中调小"
                                          "数据包列表行数，列表就不会再占满内存。")
                               .arg(stopped)
                         : QStringLiteral("处理数据包时出错，%1已停止：%2").arg(stopped, reason),
                     Dialogs::Buttons::Ok);
}

void MainWindow::showListLimit() {
    const uint64_t left = core_.store.rowsLeftForLimit();
    listLimitPanel->setText(left == 0 ? QString()
                                      : QStringLiteral("列表已满 %1 行，最早的 %2 行已移出")
                                            .arg(core_.store.packetRowLimit())
                                            .arg(left));
}

void MainWindow::URL2Click() {
    URL2->setChecked(true);
    N34->setChecked(false);
    LV1Model->setCaption(0, QStringLiteral("文件类型"));
    LV1Model->setCaption(3, QStringLiteral("备注"));
    core_.handler.ListMode = false;
    bsSkinStatusPanel3->setText(QStringLiteral("当前工作模式[嗅探URL]"));
}

void MainWindow::N34Click() {
    URL2->setChecked(false);
    N34->setChecked(true);
    N6Click(N6);
    core_.handler.ListMode = true;
    LV1Model->setCaption(0, QStringLiteral("协议"));
    LV1Model->setCaption(3, QStringLiteral("长度"));
    bsSkinStatusPanel3->setText(QStringLiteral("当前工作模式[列举数据包]"));
}

void MainWindow::tmr1Timer() {
    tmr1.stop();
    tmr1.setInterval(0);
    core_.localAddresses.refresh();
}

void MainWindow::tmr2Timer() {
    tmr2.stop();
    tmr2.setInterval(0);
    autoStartDue_ = true;
    autoStartWhenFree();
}

void MainWindow::holdAutoStart(bool held) {
    autoStartHeld_ = held;
    autoStartWhenFree();
}

void MainWindow::autoStartWhenFree() {
    if (!autoStartDue_ || autoStartHeld_ || tmr5.isActive() || adapterTest_->busy()) {
        return;
    }
    autoStartDue_ = false;
    if (btn3->isEnabled()) {
        btn3->click();
    }
}

void MainWindow::tmr4Timer() {
    tmr4.stop();
    tmr4.setInterval(0);
    if (adapterCount() == 0) {
        const QString installer =
            QDir::current().absoluteFilePath(QStringLiteral("install-libpcap.sh"));
        if (QFileInfo(installer).isFile()) {
            shell_.startProgram(installer);
        } else {
            const std::string host =
                settings_ != nullptr
                    ? settings_->readString(settingkeys::kSystem, settingkeys::kDriverHost,
                                            settingkeys::kDefaultVendorHost)
                    : settingkeys::kDefaultVendorHost;
            shell_.openUrl(
                QUrl(QStringLiteral("http://%1/install/default.htm").arg(gbk::decode(host))));
        }
    }
    close();
}

void MainWindow::tmr5Timer() {
    tmr5.stop();
    // The test this timer asks for may run already (armed by a start whose message stayed
    // open while a test went on): pressing btn6 now would cancel it.
    if (!adapterTest_->busy()) {
        N51Click();
    }
    autoStartWhenFree();
}

QString MainWindow::keyLogFile() const {
    return settings_ ? keylogfile::path(*settings_, runtime_) : QString();
}

void MainWindow::applyKeyLogFile() {
    const QString file = keyLogFile();
    // Made now, for this user alone, so that whichever program writes the secrets first finds
    // a private file; a file that cannot be made private is still read.
    keylogfile::prepare(file);
    core_.streams.setKeyLogFile(fsname::toSystem(fsname::fromQt(file)));
}

void MainWindow::browseWithKeyLog() {
    const QString file = keyLogFile();
    if (const QString problem = keylogfile::prepare(file); !problem.isEmpty()) {
        dialogs_.message(Dialogs::Kind::Error, problem, Dialogs::Buttons::Ok);
        return;
    }
    // A browser that runs already opens the page in its own process, which does not write
    // the secrets: the user is told to close it first (the settings page says so too).
    if (!shell_.startProgramWith(QStringLiteral("xdg-open"),
                                 {QStringLiteral("http://") + vendorHost()},
                                 {QStringLiteral("SSLKEYLOGFILE=") + file})) {
        dialogs_.message(Dialogs::Kind::Error,
                         QStringLiteral("无法启动默认的网页浏览器（xdg-open）。"),
                         Dialogs::Buttons::Ok);
    }
}

void MainWindow::showEncryptedConnections() {
    // Connections are read in the address mode only.
    if (core_.handler.ListMode) {
        encryptedPanel->clear();
        return;
    }
    const uint64_t seen = core_.streams.stats.encryptedConnections;
    const uint64_t withoutKey = core_.streams.stats.connectionsWithoutKey;
    encryptedPanel->setText(
        seen == 0 ? QString()
                  : QStringLiteral("加密连接：%1（无密钥：%2）").arg(seen).arg(withoutKey));
}
