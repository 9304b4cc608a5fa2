#include "RowReporter.h"

#include "KestrumWindow.h"
#include "TaskListModel.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"

RowReporter::RowReporter(std::shared_ptr<WindowLink> link, std::string path)
    : link_(std::move(link)), path_(std::move(path)) {}

template <typename Change>
void RowReporter::post(Change change) {
    std::lock_guard lock(link_->mutex);
    if (link_->window == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        link_->window,
        [link = link_, path = path_, change] {
            KestrumWindow* window = link->window;
            const int row = window != nullptr ? window->FindLV(path) : -1;
            if (row >= 0) {
                change(*window, *window->record(row), row);
            }
        },
        Qt::QueuedConnection);
}

void RowReporter::setLog(const std::string& text) {
    post([text](KestrumWindow&, TaskRecord& task, int) { task.Log = text; });
}

void RowReporter::appendLog(const std::string& text) {
    post([text](KestrumWindow&, TaskRecord& task, int) { task.Log += text; });
}

void RowReporter::setSize(const std::string& text) {
    post([text](KestrumWindow& window, TaskRecord&, int row) {
        window.model_->list().setSize(row, text);
        window.model_->rowChanged(row);
    });
}

void RowReporter::setState(int state) {
    post([state, path = path_](KestrumWindow& window, TaskRecord&, int row) {
        // "Downloading" sent just before a pause reached the worker would show the paused task
        // downloading until the worker ends (and refuse a Start meanwhile).
        if (state == kDownloading && window.workerStopped(path)) {
            return;
        }
        window.setState(row, static_cast<TaskState>(state));
    });
}

void RowReporter::showMessage(const std::string& text) {
    post([text](KestrumWindow& window, TaskRecord&, int) {
        window.dialogs_.message(Dialogs::Kind::Information, gbk::decode(text), Dialogs::Buttons::Ok,
                                QStringLiteral("信息"));
    });
}

void RowReporter::certificateRefused(const CertificateInfo& certificate) {
    post([certificate, path = path_](KestrumWindow& window, TaskRecord&, int) {
        window.askToTrust(path, certificate);
    });
}

void RowReporter::ended(const DownloadWorker* worker) {
    std::lock_guard lock(link_->mutex);
    if (link_->window != nullptr) {
        QMetaObject::invokeMethod(
            link_->window,
            [link = link_, path = path_, worker] {
                if (link->window != nullptr) {
                    link->window->workerEnded(path, worker);
                }
            },
            Qt::QueuedConnection);
    }
}
