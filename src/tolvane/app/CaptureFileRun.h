#pragma once

#include "tolvane/capture/CaptureFileReader.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A capture file read into the capture lists: the file is opened and its first frames read
// on the harvest thread (a named pipe may take its time), then the reader's thread reads the
// frames and does the first step of the harvest, and the harvest thread the second, so the
// window stays free. The end is told on the thread that made the run.
class CaptureFileRun : public QObject {
    Q_OBJECT
  public:
    // beforeHarvest runs on the harvest thread once the file is open, with its first frames,
    // before the first frame is handled.
    using BeforeHarvest = std::function<void(const FrameBatch& firstFrames)>;

    CaptureFileRun(std::unique_ptr<CaptureFileReader> reader, std::unique_ptr<BatchHarvest> steps,
                   std::string path, BeforeHarvest beforeHarvest, QObject* parent = nullptr);
    ~CaptureFileRun() override;  // cancels the reading and waits for both threads

    void start();
    void cancel();
    // How much of the file is harvested, in thousandths; -1 while that cannot be known (a
    // named pipe has no size, and no file has one before it has opened).
    int permille() const;
    bool damaged() const { return reader_->damaged(); }

    // Why the harvest stopped before the file's end, told when it finishes: the file could not
    // be opened as a capture (openResult), or the harvest failed (outOfRoom when the lists'
    // store was full).
    struct Failure {
        std::optional<CaptureFileReader::OpenResult> openResult;
        bool outOfRoom = false;
        QString reason;
    };
    const std::optional<Failure>& failure() const { return failure_; }

  signals:
    // completed: the file was read to its end (false when cancelled or not opened).
    void finished(bool completed);

  private:
    bool harvest();

    // The steps outlive the reader, whose thread works with them until it is joined.
    std::unique_ptr<BatchHarvest> steps_;
    std::unique_ptr<CaptureFileReader> reader_;
    const std::string path_;
    BeforeHarvest beforeHarvest_;
    std::thread harvest_;
    std::optional<Failure> failure_;  // written by the harvest thread before it tells its end
    std::atomic<bool> opened_{false};
};
