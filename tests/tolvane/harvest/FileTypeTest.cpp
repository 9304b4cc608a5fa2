#include "common/GbkCodec.h"
#include "tolvane/harvest/FileTypeCatalogue.h"

#include <gtest/gtest.h>

namespace {

// The catalogue as a settings file would give it: category values by name.
Catalogue catalogueOf(std::vector<std::pair<const char*, const char*>> values,
                      bool undefinedAllowed) {
    Catalogue catalogue = Catalogue::builtIn();
    catalogue.undefinedAllowed = undefinedAllowed;
    for (auto [name, value] : values) {
        for (Catalogue::Category& category : catalogue.categories) {
            if (category.name == gbk::fromUtf8(name)) {
                category.extensions = Catalogue::readCategoryValue(value);
            }
        }
    }
    return catalogue;
}

TEST(FileType, ClassifiesByExtensionThenSchemeThenUndefined) {
    struct Case {
        const char* address;
        bool undefinedAllowed;
        const char* expected;
    };
    const Catalogue base = catalogueOf({{"音频文件", "1.mp3|0.wav|"},
                                        {"视频文件", "1.flv|0.rm|"},
                                        {"图片文件", "1.JPG|"},
                                        {"自定义类型", "1.mp3|1.|"}},
                                       true);
    const Case cases[] = {
        {"http://media.example/a.MP3?x=1", true, "音频文件"},
        {"http://media.example/a.wav", true, ""},  // present, not ticked: not listed
        {"http://media.example/v.flv&id=3", true, "视频文件"},
        {"http://media.example/a.jpg", true, "图片文件"},  // node typed .JPG
        {"rtsp://media.example/a.rm", true, ""},           // .rm present, unticked
        {"rtsp://media.example/a.ra", false, "视音频文件"},
        {"mms://media.example/live", false, "视音频文件"},
        {"MMSU://media.example/live", false, "视音频文件"},
        {"http://media.example/dir", true, "未定义"},
        {"http://media.example/dir", false, ""},
        {"http://media.example/x.y/dir", true, "未定义"},  // the dot is not in the last segment
        {"http://media.example/a.mp3?file=b.wav", true, "音频文件"},  // query cut first
        {"http://media.example/odd.", true, "自定义类型"},            // the mark-only item "."
        {"http://media.example/odd.&", true, "自定义类型"},
        {"http://media.example/a.mp3 \r", true, "音频文件"},       // blanks and controls trimmed
        {"http://media.example/a.Mp3\xB0\xA1", true, "音频文件"},  // a GBK character ends it
        {"http://media.example/a.\xB0\xA1", true, "自定义类型"},   // the dot alone
        {"http://media.example/a.mp3_1", true, "音频文件"},
        {"http://media.example/a.MP3X", true, "未定义"},
    };
    for (const Case& c : cases) {
        Catalogue catalogue = base;
        catalogue.undefinedAllowed = c.undefinedAllowed;
        EXPECT_EQ(catalogue.FileType(c.address), gbk::fromUtf8(c.expected)) << c.address;
        // The capture thread looks extensions up in the catalogue's index instead.
        EXPECT_EQ(CatalogueHolder::Snapshot(catalogue).FileType(c.address),
                  gbk::fromUtf8(c.expected))
            << c.address;
    }
    // The same extension in two categories classifies as the first in tree order.
    EXPECT_EQ(base.FileType("http://h/a.mp3"), gbk::fromUtf8("音频文件"));
}

TEST(FileType, TheIndexFindsWhatTheTreeWalkFindsForExtensionsOfEveryLength) {
    // Extensions of one to thirteen bytes, some ticked, some differing from another only in
    // one byte, and enough of them that the index grows several times.
    std::string audio;
    std::string text;
    std::vector<std::string> extensions = {
        ".",     ".m",       ".mp",      ".mp3",       ".mp4",       ".mpa",        ".m4a",
        ".flac", ".torrent", ".torrenu", ".mpegaudio", ".mpegaudib", ".verylongext"};
    for (int i = 0; i < 150; ++i) {
        extensions.push_back(".x" + std::to_string(i));
    }
    for (size_t i = 0; i < extensions.size(); ++i) {
        (i % 2 == 0 ? audio : text) += (i % 3 == 0 ? "0" : "1") + extensions[i] + "|";
    }
    const Catalogue catalogue =
        catalogueOf({{"音频文件", audio.c_str()}, {"文本文件", text.c_str()}}, true);
    const CatalogueHolder::Snapshot snapshot(catalogue);
    extensions.insert(extensions.end(), {".mp5", ".torrens", ".mpegaudic", ".x150", ".x"});
    for (const std::string& extension : extensions) {
        for (const std::string& address :
             {"http://h/a" + extension, "http://h/A" + extension + "?q"}) {
            EXPECT_EQ(snapshot.FileType(address), catalogue.FileType(address)) << address;
        }
    }
    EXPECT_EQ(snapshot.FileType("http://h/a.MPEGAUDIO"), gbk::fromUtf8("音频文件"));
    EXPECT_EQ(snapshot.FileType("http://h/a.MPEGAUDIB"), gbk::fromUtf8("文本文件"));
    EXPECT_EQ(snapshot.FileType("http://h/a.X7"), gbk::fromUtf8("音频文件"));
    EXPECT_EQ(snapshot.FileType("http://h/a.x8"), "");  // present, not ticked
    EXPECT_EQ(snapshot.FileType("http://h/a.mp5"), gbk::fromUtf8("未定义"));
}

TEST(FileType, FindChildComparesInLowerCase) {
    struct Case {
        const char* name;
        std::string lowerText;
        bool found;
    };
    Catalogue catalogue = catalogueOf({{"音频文件", "1.MP3|"}}, true);
    catalogue.categories[4].extensions =
        Catalogue::readCategoryValue("1.\x81\x41|");  // a GBK character
    const Case cases[] = {
        {"extension typed in capitals", ".mp3", true},
        {"category name", gbk::fromUtf8("音频文件"), true},
        {"unknown extension", ".wav", false},
        {"the same double-byte character", ".\x81\x41", true},
        {"a trail byte is no letter", ".\x81\x61", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue.FindChild(c.lowerText).has_value(), c.found) << c.name;
    }
}

TEST(FileType, CategoryValuesReadAndWriteBack) {
    using Extensions = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* value;
        Extensions expected;
        const char* written;
    };
    const Case cases[] = {
        {"1.mp3|0.wav|", {{".mp3", true}, {".wav", false}}, "1.mp3|0.wav|"},
        {"1.mp3 1.wma", {{".mp3", true}, {".wma", true}}, "1.mp3|1.wma|"},
        {"1mp3|x.ogg|", {{".mp3", true}, {".ogg", false}}, "1.mp3|0.ogg|"},
        {"1|", {{".", true}}, "1.|"},
        {"1.a||1.b|", {{".a", true}}, "1.a|"},  // reading stops at the first empty item
        {"", {}, ""},
        // Typed extensions that hold a blank or the delimiter are written quoted, so they
        // read back as they were and not as other, ticked extensions.
        {"\"1.mp3 wav\"|0.a|", {{".mp3 wav", true}, {".a", false}}, "\"1.mp3 wav\"|0.a|"},
        {"\"0.a|b\"|", {{".a|b", false}}, "\"0.a|b\"|"},
        {"\"1.a\"\"b c\"|", {{".a\"b c", true}}, "\"1.a\"\"b c\"|"},
        {"1.a\"b|", {{".a\"b", true}}, "1.a\"b|"},
    };
    for (const Case& c : cases) {
        Catalogue::Category category{"c", false, Catalogue::readCategoryValue(c.value)};
        Extensions read;
        for (const auto& extension : category.extensions) {
            read.emplace_back(extension.text, extension.ticked);
        }
        EXPECT_EQ(read, c.expected) << c.value;
        EXPECT_EQ(Catalogue::categoryValue(category), c.written) << c.value;
    }
}

TEST(FileType, CategoryViewsGatherTheirCategories) {
    // Every category text a row can carry, and the views of the list that gather it.
    std::vector<std::string> texts;
    for (const Catalogue::Caption& caption : Catalogue::kCaptions) {
        texts.push_back(gbk::fromUtf8(caption.text));
    }
    struct Case {
        const char* view;
        std::vector<const char*> gathered;
    };
    const Case cases[] = {
        {"视音频文件", {"视频文件", "音频文件", "视音频文件"}},
        {"图片文件", {"图片文件"}},
        {"文本文件", {"文本文件"}},
        {"自定义类型", {"自定义类型"}},
        {"未定义", {"未定义"}},
    };
    std::vector<std::string> views;
    for (const Catalogue::Caption& caption : Catalogue::kCaptions) {
        if (caption.viewed) {
            views.push_back(caption.text);
        }
    }
    ASSERT_EQ(views.size(), std::size(cases));
    for (size_t v = 0; v < views.size(); ++v) {
        const Case& c = cases[v];
        EXPECT_EQ(views[v], c.view) << "views in menu order";
        const std::string filter = Catalogue::viewFilter(gbk::fromUtf8(c.view));
        std::vector<std::string> gathered;
        for (const std::string& text : texts) {
            if (text.find(filter) != std::string::npos) {
                gathered.push_back(gbk::decode(text).toStdString());
            }
        }
        EXPECT_EQ(gathered, std::vector<std::string>(c.gathered.begin(), c.gathered.end()))
            << c.view;
    }
}

TEST(FileType, VideoAndAudioCategoriesAreMarked) {
    struct Case {
        const char* category;
        bool videoAudio;
    };
    const Case cases[] = {
        {"视频文件", true},  {"音频文件", true},    {"视音频文件", true}, {"图片文件", false},
        {"文本文件", false}, {"自定义类型", false}, {"未定义", false},    {"TCP", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Catalogue::isVideoAudio(gbk::fromUtf8(c.category)), c.videoAudio) << c.category;
    }
}

TEST(FileType, TreeHoldsTheFiveCategoriesInOrder) {
    std::vector<std::string> names;
    for (const Catalogue::Category& category : Catalogue::builtIn().categories) {
        names.push_back(gbk::decode(category.name).toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"视频文件", "音频文件", "图片文件", "文本文件",
                                               "自定义类型"}));
}

}  // namespace
