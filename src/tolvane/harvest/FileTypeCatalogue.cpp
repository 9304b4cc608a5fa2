#include "FileTypeCatalogue.h"

#include "common/AsciiText.h"
#include "common/ByteSearch.h"
#include "common/DelimitedText.h"
#include "common/GbkCodec.h"
#include "common/SettingKeys.h"
#include "common/ShortTextKey.h"

#include <algorithm>
#include <utility>

namespace {

bool isDigitOrLetter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The one caption of a kind that has one (GBK).
std::string captionOf(Catalogue::Caption::Kind kind) {
    return gbk::fromUtf8(
        std::find_if(Catalogue::kCaptions.begin(), Catalogue::kCaptions.end(),
                     [kind](const Catalogue::Caption& caption) { return caption.kind == kind; })
            ->text);
}

const std::string& streamingCategory() {
    static const std::string text = captionOf(Catalogue::Caption::Kind::Streaming);
    return text;
}

const std::string& undefinedCategory() {
    static const std::string text = captionOf(Catalogue::Caption::Kind::Undefined);
    return text;
}

const std::string& videoAudioMark() {
    static const std::string text = gbk::fromUtf8("频");
    return text;
}

}  // namespace

bool Catalogue::isVideoAudio(std::string_view category) {
    return category.find(videoAudioMark()) != std::string_view::npos;
}

std::string Catalogue::viewFilter(std::string_view caption) {
    return std::string(isVideoAudio(caption) ? std::string_view(videoAudioMark()) : caption);
}

Catalogue Catalogue::builtIn() {
    Catalogue catalogue;
    for (const Caption& caption : kCaptions) {
        if (caption.kind == Caption::Kind::Tree) {
            catalogue.categories.push_back({gbk::fromUtf8(caption.text), false, {}});
        }
    }
    return catalogue;
}

std::optional<Catalogue::Node> Catalogue::FindChild(const std::string& lowerText) const {
    for (size_t c = 0; c < categories.size(); ++c) {
        if (gbk::asciiLower(categories[c].name) == lowerText) {
            return Node{c, std::nullopt};
        }
        for (size_t e = 0; e < categories[c].extensions.size(); ++e) {
            const std::string& text = categories[c].extensions[e].text;
            if (text.size() == lowerText.size() && gbk::asciiLower(text) == lowerText) {
                return Node{c, e};
            }
        }
    }
    return std::nullopt;
}

size_t Catalogue::NodeIndex::slotOf(uint64_t packed, size_t length) const {
    const size_t mask = packed_.size() - 1;
    size_t slot = static_cast<size_t>(((packed + length) * 0x9E3779B97F4A7C15u) >> 40) & mask;
    while (packed_[slot].length != 0 &&
           (packed_[slot].packed != packed || packed_[slot].length != length)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void Catalogue::NodeIndex::add(std::string_view text, Node node) {
    if (text.empty() || text.size() > kPackedBytes) {
        long_.try_emplace(std::string(text), node);
        return;
    }
    if ((packedCount_ + 1) * 2 > packed_.size()) {
        std::vector<PackedSlot> old = std::exchange(
            packed_, std::vector<PackedSlot>(std::max<size_t>(64, packed_.size() * 2)));
        for (const PackedSlot& entry : old) {
            if (entry.length != 0) {
                packed_[slotOf(entry.packed, entry.length)] = entry;
            }
        }
    }
    PackedSlot& slot = packed_[slotOf(shortTextKey(text), text.size())];
    if (slot.length == 0) {
        slot = {shortTextKey(text), text.size(), node};
        ++packedCount_;
    }
}

const Catalogue::Node* Catalogue::NodeIndex::find(std::string_view text) const {
    if (text.empty() || text.size() > kPackedBytes) {
        const auto found = long_.find(text);
        return found == long_.end() ? nullptr : &found->second;
    }
    if (packed_.empty()) {
        return nullptr;
    }
    const PackedSlot& slot = packed_[slotOf(shortTextKey(text), text.size())];
    return slot.length == 0 ? nullptr : &slot.node;
}

Catalogue::NodeIndex Catalogue::nodeIndex() const {
    NodeIndex index;
    for (size_t c = 0; c < categories.size(); ++c) {
        index.add(gbk::asciiLower(categories[c].name), Node{c, std::nullopt});
        for (size_t e = 0; e < categories[c].extensions.size(); ++e) {
            index.add(gbk::asciiLower(categories[c].extensions[e].text), Node{c, e});
        }
    }
    return index;
}

const std::string& Catalogue::FileType(std::string_view address, const NodeIndex* index) const {
    static const std::string notListed;
    // Lower-casing first would change nothing that follows but the letters compared, so the
    // address is read as it is and only the extension is lower-cased.
    const std::string_view u = address.substr(0, address.find('?'));
    const size_t slash = findLast(u, '/');
    const std::string_view lastSegment =
        slash == std::string_view::npos ? std::string_view() : u.substr(slash);
    if (const size_t dot = findLast(lastSegment, '.'); dot != std::string_view::npos) {
        // The extension is the dot and the letters and digits that follow it, lower-cased.
        // They are single-byte characters, as the dot is, so the lower-casing of ASCII letters
        // of single-byte characters reaches every letter. Mostly it is in lower case already and
        // is looked up where it stands.
        size_t end = dot + 1;
        bool lower = true;
        while (end < lastSegment.size() && isDigitOrLetter(lastSegment[end])) {
            lower = lower && !(lastSegment[end] >= 'A' && lastSegment[end] <= 'Z');
            ++end;
        }
        std::string lowered;
        std::string_view extension = lastSegment.substr(dot, end - dot);
        if (!lower) {
            lowered = lowerAscii(extension);
            extension = lowered;
        }
        std::optional<Node> node;
        if (index == nullptr) {
            node = FindChild(std::string(extension));
        } else if (const Node* found = index->find(extension)) {
            node = *found;
        }
        if (node) {
            const Category& category = categories[node->category];
            const bool ticked =
                node->extension ? category.extensions[*node->extension].ticked : category.ticked;
            return ticked ? category.name : notListed;
        }
    }
    const std::string scheme = lowerAscii(u.substr(0, u.find(':')));
    if (scheme == "rtsp" || scheme == "mms" || scheme == "mmst" || scheme == "mmsu") {
        return streamingCategory();
    }
    return undefinedAllowed ? undefinedCategory() : notListed;
}

namespace {

// The item as the delimited reading gives it back: in double quotes, inner quotes doubled,
// when it holds a blank, a control character or the delimiter, which would split it.
std::string delimitedItem(const std::string& item) {
    const bool splits = std::any_of(item.begin(), item.end(), [](char c) {
        return c == '|' || (c != '\0' && static_cast<unsigned char>(c) <= ' ');
    });
    if (!splits) {
        return item;
    }
    std::string quoted = "\"";
    for (char c : item) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

}  // namespace

std::string Catalogue::categoryValue(const Category& category) {
    std::string value;
    for (const Extension& extension : category.extensions) {
        value += delimitedItem((extension.ticked ? "1" : "0") + extension.text);
        value += '|';
    }
    return value;
}

bool Catalogue::readsBackWhole(const Category& category) {
    return categoryValue(category).size() <= ProfileFile::kMaxValueLength;
}

std::vector<Catalogue::Extension> Catalogue::readCategoryValue(const std::string& value) {
    std::vector<Extension> extensions;
    for (const std::string& item : splitDelimited(value, '|')) {
        if (trimBlanks(item).empty()) {
            break;  // the "|" that ends the value yields such an item
        }
        std::string text = item.substr(1);
        if (text.empty() || text.front() != '.') {
            text.insert(text.begin(), '.');
        }
        extensions.push_back({std::move(text), item.front() == '1'});
    }
    return extensions;
}

Catalogue Catalogue::load(const ProfileFile& settings) {
    Catalogue catalogue = builtIn();
    catalogue.undefinedAllowed =
        settings.readBool(settingkeys::kFileType, settingkeys::undefinedTypes(), true);
    for (Category& category : catalogue.categories) {
        category.extensions =
            readCategoryValue(settings.readString(settingkeys::kFileType, category.name, ""));
        category.ticked = std::any_of(category.extensions.begin(), category.extensions.end(),
                                      [](const Extension& extension) { return extension.ticked; });
    }
    return catalogue;
}

void Catalogue::save(ProfileFile& settings) const {
    for (const Category& category : categories) {
        settings.writeString(settingkeys::kFileType, category.name, categoryValue(category));
    }
}
