// The file-type catalogue as a settings file of any content gives it, and the type of any
// address under it. The first part is the settings file; every further part is an address.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "common/GbkCodec.h"
#include "common/SettingKeys.h"
#include "tolvane/harvest/FileTypeCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder scratch;
    const std::vector<std::string> parts = FuzzInput(data, size).parts();

    const Catalogue catalogue =
        Catalogue::load(ProfileFile(scratch.put(settingkeys::kFileName, parts.front())));
    for (const Catalogue::Category& category : catalogue.categories) {
        Catalogue::readCategoryValue(Catalogue::categoryValue(category));
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        catalogue.FileType(parts[i]);
        catalogue.FindChild(gbk::asciiLower(parts[i]));
    }
    return 0;
}
