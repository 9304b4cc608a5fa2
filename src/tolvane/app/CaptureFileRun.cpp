#include "CaptureFileRun.h"

#include <algorithm>

CaptureFileRun::CaptureFileRun(std::unique_ptr<CaptureFileReader> reader, PacketHandler& handler,
                               QObject* parent)
    : QObject(parent), reader_(std::move(reader)), handler_(handler) {}

CaptureFileRun::~CaptureFileRun() {
    reader_->cancel();
    if (harvest_.joinable()) {
        harvest_.join();
    }
}

void CaptureFileRun::start() {
    reader_->startReading();
    harvest_ = std::thread([this] {
        const bool completed = reader_->harvest(handler_);
        QMetaObject::invokeMethod(
            this,
            [this, completed] {
                harvest_.join();
                emit finished(completed);
            },
            Qt::QueuedConnection);
    });
}

void CaptureFileRun::cancel() {
    reader_->cancel();
}

int CaptureFileRun::permille() const {
    const uint64_t size = reader_->fileSize();
    if (size == 0) {
        return 0;
    }
    return static_cast<int>(std::min<uint64_t>(reader_->bytesHarvested() * 1000 / size, 1000));
}
