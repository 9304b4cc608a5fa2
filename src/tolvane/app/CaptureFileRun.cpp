#include "CaptureFileRun.h"

#include <algorithm>
#include <new>
#include <stdexcept>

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
        bool completed = false;
        // A full store, like any other failure of the harvest, ends the reading, never the
        // program.
        try {
            completed = reader_->harvest(handler_);
        } catch (const std::length_error& error) {
            failure_ = Failure{true, QString::fromLocal8Bit(error.what())};
        } catch (const std::bad_alloc& error) {
            failure_ = Failure{true, QString::fromLocal8Bit(error.what())};
        } catch (const std::exception& error) {
            failure_ = Failure{false, QString::fromLocal8Bit(error.what())};
        }
        if (failure_) {
            reader_->cancel();
        }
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
