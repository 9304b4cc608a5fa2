// The version file "ver.txt" of any content as novrel reads it: shown in the log, read as a
// number, and the number written back in its shortest form.
#include "common/AsciiText.h"
#include "common/DecimalText.h"
#include "common/GbkCodec.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    gbk::decode(text);
    try {
        decimaltext::shortest(decimaltext::parseOrThrow(trimBlanks(text)));
    } catch (const std::runtime_error&) {
        // not a number: the error box shows it
    }
    return 0;
}
