#include "GbkCodec.h"

#include "AsciiText.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace gbk {
namespace {

constexpr char16_t kRawByteBase = 0xF700;  // raw byte b becomes U+F700 + b (b >= 0x80)
constexpr char16_t kUserDefinedBase = 0xE000;
constexpr char16_t kOtherPairsBase = 0xE766;
constexpr char16_t kPrivateUseLast = 0xF8FF;

bool isLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool isTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}
bool isRawByteCodePoint(char16_t c) {
    return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
}
// A pair decodes to one character beyond ASCII that is neither a raw byte's code point nor a
// half of a surrogate pair, or it is not kept.
bool mayStandForPair(char16_t c) {
    return c >= 0x80 && !isRawByteCodePoint(c) && !(c >= 0xD800 && c <= 0xDFFF);
}

// The double-byte table, built once from the system's iconv. Only pairs that convert to one
// BMP character and back to the same pair are kept, so decode and encode are exact inverses.
class Table {
  public:
    static const Table& instance() {
        static const Table table;
        return table;
    }

    char16_t decodePair(unsigned char lead, unsigned char trail) const {
        return toUnicode_[index(lead, trail)];
    }

    bool encodeChar(char16_t c, std::string& out) const {
        const uint16_t pair = fromUnicode_[c];
        if (pair == 0) {
            return false;
        }
        out.push_back(static_cast<char>(pair >> 8));
        out.push_back(static_cast<char>(pair & 0xFF));
        return true;
    }

  private:
    static constexpr int kTrailCount = 0xFF - 0x40;

    static size_t index(unsigned char lead, unsigned char trail) {
        return static_cast<size_t>(lead - 0x81) * kTrailCount + (trail - 0x40);
    }

    Table() : toUnicode_{}, fromUnicode_{} {
        iconv_t toUtf16 = iconv_open("UTF-16LE", "GBK");
        iconv_t fromUtf16 = iconv_open("GBK", "UTF-16LE");
        if (toUtf16 == reinterpret_cast<iconv_t>(-1) ||
            fromUtf16 == reinterpret_cast<iconv_t>(-1)) {
            return;  // no converter: every non-ASCII byte travels as a raw byte
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            const auto leadByte = static_cast<unsigned char>(lead);
            if (!fillRow(toUtf16, fromUtf16, leadByte)) {
                for (int trail = 0x40; trail <= 0xFE; ++trail) {
                    if (trail != 0x7F) {
                        fillPair(toUtf16, fromUtf16, leadByte, static_cast<unsigned char>(trail));
                    }
                }
            }
        }
        iconv_close(toUtf16);
        iconv_close(fromUtf16);
        keepUnassignedPairs();
    }

    // A lead byte followed by a trail byte is one character, whether or not the converter
    // knows the pair: taken as two raw bytes, its trail byte would start the next pair and
    // shift every later character. The user-defined areas get the private-use code points the
    // system's own code page gives them (U+E000..U+E765, in the order AAA1..AFFE,
    // F8A1..FEFE, A140..A7A0); any other unknown pair the next code point that nothing
    // stands for yet, from U+E766 on, in pair order.
    void keepUnassignedPairs() {
        char16_t next = kOtherPairsBase;
        auto assign = [&](unsigned char lead, unsigned char trail, char16_t wanted) {
            if (toUnicode_[index(lead, trail)] != 0) {
                return;
            }
            if (wanted == 0 || fromUnicode_[wanted] != 0) {
                while (next <= kPrivateUseLast &&
                       (fromUnicode_[next] != 0 || isRawByteCodePoint(next))) {
                    ++next;
                }
                if (next > kPrivateUseLast) {
                    return;  // no room left: the pair travels as two raw bytes
                }
                wanted = next;
            }
            keep(lead, trail, wanted);
        };
        // The three user-defined areas first, so that their code points are theirs.
        char16_t userDefined = kUserDefinedBase;
        forEachPair(0xAA, 0xAF, 0xA1, 0xFE,
                    [&](unsigned char l, unsigned char t) { assign(l, t, userDefined++); });
        forEachPair(0xF8, 0xFE, 0xA1, 0xFE,
                    [&](unsigned char l, unsigned char t) { assign(l, t, userDefined++); });
        forEachPair(0xA1, 0xA7, 0x40, 0xA0,
                    [&](unsigned char l, unsigned char t) { assign(l, t, userDefined++); });
        forEachPair(0x81, 0xFE, 0x40, 0xFE,
                    [&](unsigned char l, unsigned char t) { assign(l, t, 0); });
    }

    template <typename OnPair>
    static void forEachPair(int firstLead, int lastLead, int firstTrail, int lastTrail,
                            OnPair onPair) {
        for (int lead = firstLead; lead <= lastLead; ++lead) {
            for (int trail = firstTrail; trail <= lastTrail; ++trail) {
                if (trail != 0x7F) {
                    onPair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
                }
            }
        }
    }

    // The pairs of one lead byte, converted there and back in one call each way (the table is
    // built at every start: pair by pair it took ten milliseconds). Pairs that do not convert
    // are passed over. False, with nothing kept, when some pair does not give exactly one
    // UTF-16 unit or some unit not exactly one pair: then the row is built pair by pair.
    bool fillRow(iconv_t toUtf16, iconv_t fromUtf16, unsigned char lead) {
        static constexpr size_t kPairs = kTrailCount - 1;  // 0x7F is no trail byte
        std::array<char, 2 * kPairs> pairs{};
        for (size_t i = 0, trail = 0x40; i < kPairs; ++trail) {
            if (trail != 0x7F) {
                pairs[2 * i] = static_cast<char>(lead);
                pairs[2 * i + 1] = static_cast<char>(trail);
                ++i;
            }
        }
        std::array<char16_t, kPairs> units{};
        if (!convertEach(toUtf16, pairs.data(), 2, units.data(), 2, kPairs)) {
            return false;
        }
        // The units a pair may stand for, packed, and the pair each came from.
        std::array<char16_t, kPairs> kept{};
        std::array<size_t, kPairs> pairOf{};
        size_t keptCount = 0;
        for (size_t i = 0; i < kPairs; ++i) {
            const char16_t c = units[i];
            if (mayStandForPair(c)) {
                kept[keptCount] = c;
                pairOf[keptCount++] = i;
            }
        }
        std::array<char, 2 * kPairs> back{};
        if (!convertEach(fromUtf16, kept.data(), 2, back.data(), 2, keptCount)) {
            return false;
        }
        for (size_t k = 0; k < keptCount; ++k) {
            const size_t i = pairOf[k];
            if (back[2 * k] == pairs[2 * i] && back[2 * k + 1] == pairs[2 * i + 1]) {
                keep(lead, static_cast<unsigned char>(pairs[2 * i + 1]), kept[k]);
            }
        }
        return true;
    }

    // Converts count items of inSize bytes each into items of outSize bytes, item i into
    // out[i]; an item that does not convert is passed over and its place left zero. False when
    // the items and the results do not line up one to one.
    static bool convertEach(iconv_t cd, const void* in, size_t inSize, void* out, size_t outSize,
                            size_t count) {
        const auto* inBytes = static_cast<const char*>(in);
        auto* outBytes = static_cast<char*>(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        for (size_t item = 0; item < count;) {
            char* inPtr = const_cast<char*>(inBytes + item * inSize);
            char* outPtr = outBytes + item * outSize;
            size_t inLeft = (count - item) * inSize;
            size_t outLeft = (count - item) * outSize;
            const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const auto consumed = static_cast<size_t>(inPtr - (inBytes + item * inSize));
            const auto produced = static_cast<size_t>(outPtr - (outBytes + item * outSize));
            if (consumed % inSize != 0 || consumed / inSize * outSize != produced) {
                return false;
            }
            item += consumed / inSize;
            if (done != static_cast<size_t>(-1)) {
                return item == count;
            }
            if (errno != EILSEQ) {
                return false;
            }
            std::memset(outBytes + item * outSize, 0, outSize);
            ++item;  // passed over
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

    void fillPair(iconv_t toUtf16, iconv_t fromUtf16, unsigned char lead, unsigned char trail) {
        char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char16_t c = 0;
        if (!convert(toUtf16, pair, 2, &c, 2) || !mayStandForPair(c)) {
            return;
        }
        char back[2] = {};
        if (!convert(fromUtf16, &c, 2, back, 2) || back[0] != pair[0] || back[1] != pair[1]) {
            return;
        }
        keep(lead, trail, c);
    }

    void keep(unsigned char lead, unsigned char trail, char16_t c) {
        toUnicode_[index(lead, trail)] = c;
        fromUnicode_[c] = static_cast<uint16_t>(lead << 8 | trail);
    }

    // One whole conversion of in to exactly outSize bytes.
    static bool convert(iconv_t cd, const void* in, size_t inSize, void* out, size_t outSize) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = static_cast<char*>(const_cast<void*>(in));
        char* outPtr = static_cast<char*>(out);
        size_t inLeft = inSize;
        size_t outLeft = outSize;
        size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        return done != static_cast<size_t>(-1) && inLeft == 0 && outLeft == 0;
    }

    std::array<char16_t, (0xFE - 0x81 + 1) * kTrailCount> toUnicode_;
    // The GBK pair of each UTF-16 unit, lead byte high; 0 where GBK has none.
    std::array<uint16_t, 0x10000> fromUnicode_;
};

}  // namespace

QString decode(std::string_view bytes) {
    const Table& table = Table::instance();
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            text.append(QChar(b));
            continue;
        }
        if (isLeadByte(b) && i + 1 < bytes.size()) {
            auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (isTrailByte(trail)) {
                if (char16_t c = table.decodePair(b, trail); c != 0) {
                    text.append(QChar(c));
                    ++i;
                    continue;
                }
            }
        }
        text.append(QChar(static_cast<char16_t>(kRawByteBase + b)));
    }
    return text;
}

std::string encode(QStringView text) {
    const Table& table = Table::instance();
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()) * 2);
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (isRawByteCodePoint(c)) {
            bytes.push_back(static_cast<char>(c - kRawByteBase));
        } else if (!table.encodeChar(c, bytes)) {
            // A character that GBK cannot hold (or half of a surrogate pair), as the system's
            // own conversion to the ANSI code page gives it.
            bytes.push_back('?');
        }
    }
    return bytes;
}

namespace {

// Calls single(i) for every byte i that is a character of its own, stepping over the pairs
// of double-byte characters.
template <typename OnSingleByte>
void forEachSingleByte(std::string_view bytes, OnSingleByte single) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() &&
            isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            ++i;
        } else {
            single(i);
        }
    }
}

}  // namespace

std::string asciiLower(std::string_view bytes) {
    std::string lower(bytes);
    forEachSingleByte(bytes, [&](size_t i) { lower[i] = lowerAsciiByte(lower[i]); });
    return lower;
}

size_t findLastOf(std::string_view bytes, std::string_view chars) {
    size_t last = std::string_view::npos;
    forEachSingleByte(bytes, [&](size_t i) {
        if (chars.find(bytes[i]) != std::string_view::npos) {
            last = i;
        }
    });
    return last;
}

size_t wholeCharacters(std::string_view bytes) {
    size_t length = bytes.size();
    forEachSingleByte(bytes, [&](size_t i) {
        if (i + 1 == bytes.size() && isLeadByte(static_cast<unsigned char>(bytes[i]))) {
            length = i;
        }
    });
    return length;
}

}  // namespace gbk
