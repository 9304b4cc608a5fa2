// The packet information window's hex dump of a payload text of any content, zero-byte
// marks included.
#include "tolvane/harvest/PacketDump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoHex(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
