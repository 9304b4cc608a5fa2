// The settings file of any content: a key the programs read, read as text and as a number,
// and written, which must change that key alone and read back as written.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Key {
    std::string section;
    std::string key;
};

// Keys the programs read, the same names in other case, and the empty names.
const std::vector<Key>& keys() {
    using namespace settingkeys;
    static const std::vector<Key> all = {
        {kSystem, kUpdaterVersion}, {kSystem, kAutoRun},    {"SYSTEM", "vendorhost"},
        {kFileType, kWindowHandle}, {"filetype", "uppath"}, {"", ""},
    };
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder scratch;
    FuzzInput input(data, size);
    const Key& key = keys()[input.option() % keys().size()];
    ProfileFile file(scratch.put(settingkeys::kFileName, input.rest()));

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
