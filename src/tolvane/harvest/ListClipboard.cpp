#include "ListClipboard.h"

#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "tolvane/capture/FrameText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace listclipboard {

namespace {

void putWithRaw(const std::string& text, const std::string& raw) {
    auto* data = new QMimeData;
    data->setText(gbk::decode(text));
    data->setData(QString::fromLatin1(handofflink::kRequestMimeType),
                  QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace

void putText(const std::string& text) {
    QGuiApplication::clipboard()->setText(gbk::decode(text));
}

void putPacket(const std::string& payloadText) {
    putWithRaw(payloadText, frametext::payloadBytes(payloadText));
}

void putRequest(const std::string& requestText) {
    putWithRaw(requestText, requestText);
}

}  // namespace listclipboard
