#include "WebView.h"

#include "PageText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

WebView::WebView(QWidget* parent)
    : QTextBrowser(parent), network_(new QNetworkAccessManager(this)) {
    setOpenExternalLinks(true);
    setFrameShape(QFrame::NoFrame);
}

void WebView::navigate(const QString& address) {
    location_ = address;
    if (pending_ != nullptr) {
        pending_->abort();
    }
    clear();
    if (address == QLatin1String("about:blank")) {
        return;
    }
    // As a browser's address bar takes it: "host" or "host/page" is an http address.
    QNetworkRequest request{QUrl::fromUserInput(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Each load opens a connection of its own and asks the server to end it, so all the
    // traffic it makes goes the way the address leads now, never over a connection kept from
    // an earlier load.
    network_->clearConnectionCache();
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = network_->get(request);
    pending_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { showReply(reply); });
}

void WebView::showReply(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != pending_) {
        return;  // overtaken by a later navigation
    }
    pending_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        emit loadFinished(false);
        return;
    }
    setHtml(pageText(reply->readAll(),
                     QString::fromLatin1(reply->rawHeader(QByteArrayLiteral("Content-Type")))));
    emit loadFinished(true);
}
