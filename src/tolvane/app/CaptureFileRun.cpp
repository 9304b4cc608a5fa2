#include "CaptureFileRun.h"

#include <algorithm>
#include <new>
#include <stdexcept>

CaptureFileRun::CaptureFileRun(std::unique_ptr<CaptureFileReader> reader,
                               std::unique_ptr<BatchHarvest> steps, std::string path,
                               BeforeHarvest beforeHarvest, QObject* parent)
    : QObject(parent),
      steps_(std::move(steps)),
      reader_(std::move(reader)),
      path_(std::move(path)),
      beforeHarvest_(std::move(beforeHarvest)) {}

CaptureFileRun::~CaptureFileRun() {
    reader_->cancel();
    if (harvest_.joinable()) {
        harvest_.join();
    }
}

void CaptureFileRun::start() {
    harvest_ = std::thread([this] {
        bool completed = false;
        // A full store, like any other failure of the harvest, ends the reading, never the
        // program.
        try {
            completed = harvest();
        } catch (const std::length_error& error) {
            failure_ = Failure{std::nullopt, true, QString::fromLocal8Bit(error.what())};
        } catch (const std::bad_alloc& error) {
            failure_ = Failure{std::nullopt, true, QString::fromLocal8Bit(error.what())};
        } catch (const std::exception& error) {
            failure_ = Failure{std::nullopt, false, QString::fromLocal8Bit(error.what())};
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

bool CaptureFileRun::harvest() {
    const CaptureFileReader::OpenResult opened = reader_->open(path_);
    if (opened == CaptureFileReader::OpenResult::Cancelled) {
        return false;
    }
    if (opened != CaptureFileReader::OpenResult::Opened) {
        failure_ = Failure{opened, false, {}};
        return false;
    }
    beforeHarvest_(reader_->firstFrames());
    opened_ = true;
    reader_->startReading(*steps_);
    return reader_->harvest();
}

void CaptureFileRun::cancel() {
    reader_->cancel();
}

int CaptureFileRun::permille() const {
    // Until the first frames have come (a quiet named pipe) nothing is known either.
    const uint64_t size = opened_ ? reader_->fileSize() : 0;
    if (size == 0) {
        return -1;
    }
    return static_cast<int>(std::min<uint64_t>(reader_->bytesHarvested() * 1000 / size, 1000));
}
