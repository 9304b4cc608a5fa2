// "地址汉化" on an address of any content: percent-decoding, and the decoding the list
// command chooses (percent-decoded, or read as UTF-8 and given in GBK).
#include "tolvane/harvest/AddressDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    En2Cn(address);
    decodeAddress(address);
    return 0;
}
