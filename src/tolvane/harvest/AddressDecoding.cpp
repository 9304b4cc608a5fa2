#include "AddressDecoding.h"

#include "common/AsciiText.h"
#include "common/GbkCodec.h"
#include "common/HexDigit.h"

#include <QStringDecoder>

std::string En2Cn(std::string_view address) {
    std::string decoded;
    decoded.reserve(address.size());
    size_t from = 0;
    while (from < address.size()) {
        const size_t percent = address.find('%', from);
        if (percent == std::string_view::npos || address.size() - percent < 3) {
            decoded.append(address.substr(from));
            break;
        }
        decoded.append(address.substr(from, percent - from));
        const char first = address[percent + 1];
        const char second = address[percent + 2];
        const int high = hexDigitValue(static_cast<unsigned char>(first));
        const int low = hexDigitValue(static_cast<unsigned char>(second));
        if (high >= 0 && low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
        } else {
            decoded.push_back('%');
            decoded.push_back(lowerAsciiByte(first));
            decoded.push_back(lowerAsciiByte(second));
        }
        // The two characters of an escape never start another one.
        from = percent + 3;
    }
    return decoded;
}

std::string decodeAddress(std::string_view address) {
    if (address.find('%') != std::string_view::npos) {
        return En2Cn(address);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text =
        utf8(QByteArrayView(address.data(), static_cast<qsizetype>(address.size())));
    if (utf8.hasError()) {
        return std::string(address);
    }
    return gbk::encode(text);
}
