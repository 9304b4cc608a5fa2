// The hand-off socket's line reading with bytes of any content from a peer, arriving in the
// input's parts; a line past the limit ends the connection, as the server does.
#include "FuzzInput.h"
#include "kestrum/HandoffServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line;
    for (const std::string& part : FuzzInput(data, size).parts()) {
        HandoffServer::takeTriggerLines(line, part);
        if (line.size() > HandoffServer::kMaxLine) {
            line.clear();
        }
    }
    return 0;
}
