#include "PageText.h"

#include "common/GbkCodec.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// A browser looks for the page's own declaration near its start only.
constexpr qsizetype kMetaScanBytes = 1024;

QString headerCharset(const QString& contentType) {
    static const QRegularExpression charset(QStringLiteral(R"(charset\s*=\s*["']?([^"';\s]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return charset.match(contentType).captured(1);
}

QString metaCharset(const QByteArray& body) {
    static const QRegularExpression meta(
        QStringLiteral(R"(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return meta.match(QString::fromLatin1(body.left(kMetaScanBytes))).captured(1);
}

bool isGbkFamily(const QString& charset) {
    for (const char* name : {"gbk", "gb2312", "gb18030", "cp936", "x-gbk"}) {
        if (charset.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString pageText(const QByteArray& body, const QString& contentType) {
    QString charset = headerCharset(contentType);
    if (charset.isEmpty()) {
        charset = metaCharset(body);
    }
    if (!charset.isEmpty() && !isGbkFamily(charset)) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    return gbk::decode(std::string_view(body.constData(), static_cast<size_t>(body.size())));
}
