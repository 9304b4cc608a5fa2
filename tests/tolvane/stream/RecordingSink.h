#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/stream/StreamSink.h"

// A sink that keeps what a reader hands it.
class RecordingSink : public StreamSink {
  public:
    void request(const StreamRequest& request) override { requests.push_back(request); }
    void bodyText(std::string_view text) override {
        bodyTextSeen.append(text);
        bodyPieces.emplace_back(text);
    }

    std::vector<std::string> addresses() const {
        std::vector<std::string> list;
        for (const StreamRequest& request : requests) {
            list.push_back(request.address);
        }
        return list;
    }

    std::vector<StreamRequest> requests;
    std::string bodyTextSeen;
    std::vector<std::string> bodyPieces;
};
