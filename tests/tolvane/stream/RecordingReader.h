#pragma once

#include "tolvane/stream/ConnectionReader.h"

#include <memory>
#include <string>
#include <string_view>

// What a reader was handed, one text per side, a gap written as "~".
struct ReaderLog {
    std::string client;
    std::string server;
    bool gone = false;  // the reader was destroyed: its connection was forgotten

    std::string& of(ConnectionReader::Side side) {
        return side == ConnectionReader::Side::Client ? client : server;
    }
};

class RecordingReader : public ConnectionReader {
  public:
    explicit RecordingReader(std::shared_ptr<ReaderLog> log) : log_(std::move(log)) {}
    ~RecordingReader() override { log_->gone = true; }

    void data(Side from, std::string_view bytes) override { log_->of(from) += bytes; }
    void gap(Side from) override { log_->of(from) += '~'; }

  private:
    std::shared_ptr<ReaderLog> log_;
};
