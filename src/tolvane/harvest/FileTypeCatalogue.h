#pragma once

#include "common/ProfileFile.h"
#include "common/ThreadTaken.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The file-type catalogue as the capture thread reads it: an immutable picture of the
// settings window's tree (categories in order, each with its extensions and their ticks)
// and of "list undefined types", replaced whole on every change the user makes.
struct Catalogue {
    struct Extension {
        std::string text;  // as entered, a dot first (".JPG")
        bool ticked = false;
    };
    struct Category {
        std::string name;  // GBK
        bool ticked = false;
        std::vector<Extension> extensions;
    };

    std::vector<Category> categories;
    bool undefinedAllowed = true;

    // Every category text a row can carry, in one table (UTF-8 here; rows carry GBK): the
    // tree's own categories, each a key of the FileType section, the text of the streaming
    // schemes and the text of addresses no extension claims. Each with whether the list's
    // "分类察看" menu has a view of it. The tree's categories and the views keep the table's
    // order.
    struct Caption {
        enum class Kind { Tree, Streaming, Undefined };
        const char* text;
        Kind kind;
        bool viewed;
    };
    static constexpr std::array<Caption, 7> kCaptions{{
        {"视频文件", Caption::Kind::Tree, false},
        {"音频文件", Caption::Kind::Tree, false},
        {"视音频文件", Caption::Kind::Streaming, true},  // the view gathers video and audio
        {"图片文件", Caption::Kind::Tree, true},
        {"文本文件", Caption::Kind::Tree, true},
        {"自定义类型", Caption::Kind::Tree, true},
        {"未定义", Caption::Kind::Undefined, true},
    }};
    static constexpr size_t kViewCount = static_cast<size_t>(std::count_if(
        kCaptions.begin(), kCaptions.end(), [](const Caption& caption) { return caption.viewed; }));

    // Whether a category (GBK) is one of video or audio: it holds "频", as "视频文件",
    // "音频文件" and "视音频文件" do.
    static bool isVideoAudio(std::string_view category);
    // The text a row's category must hold to be listed in the view of this caption (GBK):
    // "频" for the video-and-audio view, so that it gathers all three; otherwise the caption.
    static std::string viewFilter(std::string_view caption);

    // The tree's categories, in order, empty: the tree as the program builds it.
    static Catalogue builtIn();

    // The first node, in tree order (each category followed by its extensions), whose text
    // in lower case equals lowerText. Only ASCII letters of single-byte characters are
    // lower-cased, so two different double-byte characters never meet.
    struct Node {
        size_t category;
        std::optional<size_t> extension;  // none: the category node itself
    };
    std::optional<Node> FindChild(const std::string& lowerText) const;

    // FindChild as a table: every node's lower-cased text with the first node of that text,
    // looked up by a view of the text without copying it. A text of one to eight bytes (every
    // extension a user is likely to enter) is packed into a number and found with a
    // multiplication and a compare or two; longer texts are hashed as text.
    class NodeIndex {
      public:
        // The first node added for a text stays.
        void add(std::string_view text, Node node);
        const Node* find(std::string_view text) const;

      private:
        struct TextHash {
            using is_transparent = void;
            size_t operator()(std::string_view text) const {
                return std::hash<std::string_view>{}(text);
            }
        };
        struct PackedSlot {
            uint64_t packed = 0;
            size_t length = 0;  // 0: empty
            Node node{};
        };
        static constexpr size_t kPackedBytes = sizeof(uint64_t);
        size_t slotOf(uint64_t packed, size_t length) const;

        std::vector<PackedSlot> packed_;  // a power of two long, at most half full
        size_t packedCount_ = 0;
        std::unordered_map<std::string, Node, TextHash, std::equal_to<>> long_;
    };
    NodeIndex nodeIndex() const;

    // The category text of an address, "视音频文件", "未定义", or empty: not listed. The text
    // lives as long as this catalogue. With this catalogue's index the look-up of the
    // extension is one hash look-up rather than a walk through the tree.
    const std::string& FileType(std::string_view address, const NodeIndex* index = nullptr) const;

    // One category key's value: each extension as its mark, its text and "|".
    static std::string categoryValue(const Category& category);
    // Whether that value reads back whole: the settings file gives values back cut at
    // ProfileFile::kMaxValueLength characters.
    static bool readsBackWhole(const Category& category);
    // The extensions a category key's value holds, in order.
    static std::vector<Extension> readCategoryValue(const std::string& value);

    // The FileType section: a key per category (others are ignored) and "未定义类型".
    static Catalogue load(const ProfileFile& settings);
    // Writes every category's key, in order; stops at the first refused write.
    void save(ProfileFile& settings) const;
};

// Holds the catalogue in force; any thread may read it, the user-interface thread replaces it.
class CatalogueHolder {
  public:
    // The catalogue and its node index, built once for every catalogue set.
    struct Snapshot {
        explicit Snapshot(Catalogue from)
            : catalogue(std::move(from)), index(catalogue.nodeIndex()) {}
        const std::string& FileType(std::string_view address) const {
            return catalogue.FileType(address, &index);
        }

        const Catalogue catalogue;
        const Catalogue::NodeIndex index;
    };

    CatalogueHolder() : current_(std::make_shared<const Snapshot>(Catalogue::builtIn())) {}

    std::shared_ptr<const Catalogue> get() const {
        std::shared_ptr<const Snapshot> now = snapshot();
        return {now, &now->catalogue};
    }
    std::shared_ptr<const Snapshot> snapshot() const { return current_.get(); }
    // The snapshot in force as the calling thread last took it (the harvest reads it for every
    // payload); valid until the thread's next call.
    const Snapshot& current() const { return current_.taken(); }
    void set(Catalogue catalogue) {
        current_.set(std::make_shared<const Snapshot>(std::move(catalogue)));
    }

  private:
    ThreadTaken<Snapshot> current_;
};
