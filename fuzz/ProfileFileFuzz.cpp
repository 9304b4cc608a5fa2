// The settings file of any content: a key the programs read, read as text and as a number,
// and written, which must change that key alone and read back as written.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "common/ProfileFile.h"

#include <cstdlib>

namespace {

struct Key {
    const char* section;
    const char* key;
};

// Keys the programs read, names in other case, and the empty names.
constexpr Key kKeys[] = {
    {"system", "Version"}, {"system", "autoRun"},  {"SYSTEM", "vendorhost"},
    {"FileType", "hwnd"},  {"filetype", "uppath"}, {"", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder scratch;
    FuzzInput input(data, size);
    const Key& key = kKeys[input.option() % std::size(kKeys)];
    ProfileFile file(scratch.put("setting.ini", input.rest()));

    file.readString(key.section, key.key, "default");
    file.readBool(key.section, key.key, true);

    const std::string before = file.readString("other", "kept", "none");
    file.writeString(key.section, key.key, "fuzz value");
    if (file.readString(key.section, key.key, "") != "fuzz value" ||
        file.readString("other", "kept", "none") != before) {
        std::abort();
    }
    return 0;
}
