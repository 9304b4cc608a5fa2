#pragma once

#include <QString>
#include <QTextBrowser>

class QNetworkAccessManager;
class QNetworkReply;

// A small page view: navigate() fetches a page over HTTP and shows its HTML, read in the
// charset the page declares; location() is the address last navigated to. "about:blank" empties it,
// and a page that cannot be loaded shows nothing and reports nothing. No connection outlives the
// load it was opened for.
class WebView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit WebView(QWidget* parent = nullptr);

    void navigate(const QString& address);
    QString location() const { return location_; }

  signals:
    void loadFinished(bool ok);

  private:
    void showReply(QNetworkReply* reply);

    QNetworkAccessManager* network_;
    QNetworkReply* pending_ = nullptr;
    QString location_;
};
