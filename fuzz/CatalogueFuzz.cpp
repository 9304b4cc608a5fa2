// The file-type catalogue as a settings file of any content gives it, and the type of any
// address under it. The first part is the settings file; every further part is an address.
#include <algorithm>
#include <cstdlib>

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
    // Saving and loading again must give every category the extensions it had.
    for (const Catalogue::Category& category : catalogue.categories) {
        const std::vector<Catalogue::Extension> again =
            Catalogue::readCategoryValue(Catalogue::categoryValue(category));
        const bool same = std::equal(
            again.begin(), again.end(), category.extensions.begin(), category.extensions.end(),
            [](const Catalogue::Extension& a, const Catalogue::Extension& b) {
                return a.text == b.text && a.ticked == b.ticked;
            });
        if (!same) {
            std::abort();
        }
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        catalogue.FileType(parts[i]);
        catalogue.FindChild(gbk::asciiLower(parts[i]));
    }
    return 0;
}
