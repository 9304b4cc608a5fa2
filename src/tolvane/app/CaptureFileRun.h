#pragma once

#include "tolvane/capture/CaptureFileReader.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <thread>

class PacketHandler;

// A capture file read into the capture lists: the reader's thread fills the bounded queue and
// a harvest thread hands the frames to the packet handler, as a capture run's thread does, so
// the window stays free. The end is told on the thread that made the run.
class CaptureFileRun : public QObject {
    Q_OBJECT
  public:
    CaptureFileRun(std::unique_ptr<CaptureFileReader> reader, PacketHandler& handler,
                   QObject* parent = nullptr);
    ~CaptureFileRun() override;  // cancels the reading and waits for both threads

    void start();
    void cancel();
    // How much of the file is harvested, in thousandths.
    int permille() const;
    bool damaged() const { return reader_->damaged(); }

    // Why the harvest stopped before the file's end, told when it finishes; outOfRoom when the
    // lists' store was full.
    struct Failure {
        bool outOfRoom = false;
        QString reason;
    };
    const std::optional<Failure>& failure() const { return failure_; }

  signals:
    // completed: the file was read to its end (false when cancelled).
    void finished(bool completed);

  private:
    std::unique_ptr<CaptureFileReader> reader_;
    PacketHandler& handler_;
    std::thread harvest_;
    std::optional<Failure> failure_;  // written by the harvest thread before it tells its end
};
