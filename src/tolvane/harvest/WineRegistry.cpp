#include "WineRegistry.h"

#include "common/AsciiText.h"
#include "common/GbkCodec.h"
#include "common/HexDigit.h"

#include <QDir>
#include <QFile>

namespace {

// Reads a text written with Wine's escapes, from just after its opening quote or bracket up
// to the closing one: "\\", "\"", "\xHHHH" (one to four hex digits of a UTF-16 unit),
// octal "\ooo" and the C letters.
QString unescape(QStringView text, QChar closing, qsizetype* end = nullptr) {
    QString out;
    qsizetype i = 0;
    for (; i < text.size() && text[i] != closing; ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            out.append(text[i]);
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('x')) {
            char16_t unit = 0;
            int digits = 0;
            while (digits < 4 && i + 1 < text.size() && hexDigitValue(text[i + 1].unicode()) >= 0) {
                unit = static_cast<char16_t>(unit * 16 + hexDigitValue(text[++i].unicode()));
                ++digits;
            }
            out.append(QChar(unit));
        } else if (next >= QLatin1Char('0') && next <= QLatin1Char('7')) {
            int value = next.unicode() - '0';
            for (int digits = 1; digits < 3 && i + 1 < text.size() &&
                                 text[i + 1] >= QLatin1Char('0') && text[i + 1] <= QLatin1Char('7');
                 ++digits) {
                value = value * 8 + (text[++i].unicode() - '0');
            }
            out.append(QChar(static_cast<char16_t>(value)));
        } else {
            static const QString letters = QStringLiteral("abefnrtv");
            static const QString controls = QStringLiteral("\a\b\x1b\f\n\r\t\v");
            const qsizetype letter = letters.indexOf(next);
            out.append(letter >= 0 ? controls[letter] : next);
        }
    }
    if (end != nullptr) {
        *end = i;
    }
    return out;
}

std::string normalisedKey(const std::string& key) {
    std::string_view path = key;
    while (!path.empty() && path.front() == '\\') {
        path.remove_prefix(1);
    }
    return gbk::asciiLower(path);
}

}  // namespace

std::string WineRegistry::defaultPath() {
    return QFile::encodeName(QDir::home().filePath(QStringLiteral(".wine/user.reg"))).toStdString();
}

WineRegistry::Found WineRegistry::find(const std::string& key) const {
    QFile file(QFile::decodeName(path_.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const std::string wanted = normalisedKey(key);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    Found found;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (found.exists) {
                break;  // the key's values end where the next key begins
            }
            found.exists =
                normalisedKey(gbk::encode(unescape(QStringView(line).mid(1), QLatin1Char(']')))) ==
                wanted;
        } else if (found.exists && line.startsWith(QStringLiteral("@="))) {
            // A plain or an expandable text; other kinds of value hold no folder.
            QStringView value = QStringView(line).mid(2);
            if (value.startsWith(QStringLiteral("str(2):"))) {
                value = value.mid(7);
            }
            if (value.startsWith(QLatin1Char('"'))) {
                found.value = gbk::encode(unescape(value.mid(1), QLatin1Char('"')));
            }
        }
    }
    return found;
}

bool WineRegistry::keyExists(const std::string& key) const {
    return find(key).exists;
}

std::optional<std::string> WineRegistry::defaultValue(const std::string& key) const {
    return find(key).value;
}
