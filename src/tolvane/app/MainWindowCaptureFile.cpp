// Opening a capture file: its frames go through the same handling as a capture run's, in the
// current work mode, while the status bar shows how far the reading has come.
#include "MainWindow.h"

#include "CaptureFileRun.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/capture/FileLocalAddresses.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/FileHarvest.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kProgressIntervalMs = 100;

// Why a capture file could not be opened, for its message.
QString notOpenedText(CaptureFileReader::OpenResult result, const QString& path) {
    const QString shownName = QFileInfo(path).fileName();
    if (result == CaptureFileReader::OpenResult::NoLibrary) {
        return QStringLiteral("抓包库不能读取抓包文件，无法打开“%1”。").arg(shownName);
    }
    return QFileInfo(path).isReadable()
               ? QStringLiteral("“%1”不是抓包文件（pcap 或 pcapng 格式），无法打开。")
                     .arg(shownName)
               : QStringLiteral("无法读取文件“%1”。").arg(shownName);
}

}  // namespace

void MainWindow::N61Click() {
    if (fileRun_ != nullptr || !btn3->isEnabled()) {
        return;
    }
    // A field that holds no address asks again, showing the file and the text as they were.
    Dialogs::FileAndField start;
    for (;;) {
        const std::optional<Dialogs::FileAndField> chosen = dialogs_.openFileWithField(
            QStringLiteral("打开抓包文件"),
            QStringLiteral("抓包文件(*.pcap;*.pcapng;*.cap)|*.pcap;*.pcapng;*.cap|所有文件|*.*"),
            QStringLiteral("本机地址（可不填）:"), start);
        if (!chosen) {
            return;
        }
        if (chosen->field.trimmed().isEmpty()) {
            openCaptureFile(chosen->path, {});
            return;
        }
        if (const auto typed = typedLocalAddresses(chosen->field.toStdString())) {
            openCaptureFile(chosen->path, *typed);
            return;
        }
        dialogs_.message(Dialogs::Kind::Warning,
                         QStringLiteral("本机地址“%1”不是有效的IP地址，"
                                        "多个地址请用逗号分开。")
                             .arg(chosen->field.trimmed()),
                         Dialogs::Buttons::Ok);
        start = *chosen;
    }
}

void MainWindow::openCaptureFile(const QString& path, const std::vector<std::string>& typed) {
    // The lists stay as they are until the file has opened as a capture: a file that is none
    // is told and leaves the last run's rows.
    prepareRun();
    core_.handler.resetRun();

    filePath_ = path;
    btn3->setEnabled(false);
    N12->setEnabled(false);
    N61->setEnabled(false);
    bsSkinStatusPanel5->setText(QStringLiteral("读取文件"));
    fileProgress->setRange(0, 1000);
    fileProgress->setValue(0);
    fileProgress->show();
    fileCancel->show();

    // The file is opened on the run's thread: a named pipe's first frames may be slow to come.
    fileRun_ = std::make_unique<CaptureFileRun>(
        std::make_unique<CaptureFileReader>(core_.pcap),
        std::make_unique<FileHarvest>(core_.handler, core_.extractor, core_.store),
        fsname::toSystem(fsname::fromQt(path)), [this, typed](const FrameBatch& firstFrames) {
            // The file's frames are read from the side of the machine that captured them.
            core_.localAddresses.hold(typed.empty() ? fileLocalAddresses(firstFrames, GetIPList())
                                                    : typed);
            clearRunLists();
        });
    connect(fileRun_.get(), &CaptureFileRun::finished, this, &MainWindow::finishCaptureFile);
    connect(fileCancel, &QToolButton::clicked, fileRun_.get(), &CaptureFileRun::cancel);
    connect(&fileTimer_, &QTimer::timeout, fileRun_.get(), [this] {
        // A source without a size (a named pipe) shows that it is busy instead.
        const int permille = fileRun_->permille();
        fileProgress->setRange(0, permille < 0 ? 0 : 1000);
        fileProgress->setValue(std::max(permille, 0));
    });
    fileTimer_.start(kProgressIntervalMs);
    fileRun_->start();
}

void MainWindow::finishCaptureFile(bool completed) {
    fileTimer_.stop();
    const bool damaged = fileRun_->damaged();
    const std::optional<CaptureFileRun::Failure> failure = fileRun_->failure();
    fileRun_.reset();
    // Connections still open give up what they hold, as when a capture run ends.
    core_.streams.clear();
    core_.localAddresses.follow();

    fileProgress->hide();
    fileCancel->hide();
    btn3->setEnabled(true);
    N12->setEnabled(true);
    N61->setEnabled(true);
    bsSkinStatusPanel5->setText(QStringLiteral("停止嗅探"));
    showListLimit();  // the whole count at once, not at the panel's next tick
    if (failure && failure->openResult) {
        dialogs_.message(Dialogs::Kind::Error, notOpenedText(*failure->openResult, filePath_),
                         Dialogs::Buttons::Ok);
    } else if (failure) {
        tellHarvestFailure(QStringLiteral("读取抓包文件"), failure->outOfRoom, failure->reason);
    } else if (completed && damaged) {
        dialogs_.message(Dialogs::Kind::Warning,
                         QStringLiteral("抓包文件“%1”的结尾不完整，已列出它前面完好的部分。")
                             .arg(QFileInfo(filePath_).fileName()),
                         Dialogs::Buttons::Ok);
    }
    filePath_.clear();
}
