#pragma once

#include <QByteArray>
#include <QString>

// The text of a fetched page in the charset it declares: the charset of its Content-Type
// header, else the one its own <meta charset> or <meta http-equiv="Content-Type"> names,
// else GBK, the code page of the vendor's pages. A charset that cannot be decoded here reads
// as GBK too.
QString pageText(const QByteArray& body, const QString& contentType);
