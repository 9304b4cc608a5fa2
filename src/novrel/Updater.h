#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class Dialogs;
class HttpGet;
class QIODevice;

// The updater's work, without widgets: the installed version at start, the version query,
// the file list and the downloads into the program folder, and the new version recorded.
// Each transfer waits in a local event loop, so the window goes on handling its events.
class Updater : public QObject {
    Q_OBJECT
  public:
    struct Log {
        std::function<void(const QString&)> add;          // a new line
        std::function<void(const QString&)> replaceLast;  // the last line, rewritten
    };

    Updater(QString programFolder, Dialogs& dialogs, Log log, QObject* parent = nullptr);

    // Reads the installed version; false when the program is to end without its window.
    bool FormCreate();

    // "升级": the version query, then the update when it is to go ahead. One at a time.
    void btn3Click();
    bool busy() const { return busy_; }
    // Stops the transfer under way; the operation ends as after a failed transfer, quietly.
    void cancel();

    // One entry of the file list: the address it is fetched from and the name it is saved as.
    struct FileEntry {
        QString address;
        QString name;
    };
    // Reading the file list: its lines (split at CR LF or a lone LF) and the entry a line
    // names (none for a blank line).
    static QStringList fileListLines(const QByteArray& bytes);
    std::optional<FileEntry> fileEntry(const QString& line) const;

    double installedVersion() const { return installed_; }
    QString baseAddress() const { return baseAddress_; }

  signals:
    void workBegin(qint64 expected);
    void work(qint64 done);
    void workEnd();
    void fileListChanged(const QStringList& lines);
    void busyChanged(bool busy);

  private:
    bool cx();
    void novrel();
    void downallfile(const QStringList& lines);

    // A transfer's bytes, when no sink takes them, and whether it passed its limit.
    struct Fetched {
        QByteArray bytes;
        bool cut = false;
    };
    Fetched fetch(const QByteArray& address, QIODevice* sink = nullptr, qint64 limit = -1);
    // A text from the server's update folder, as GBK bytes; past limit it is cut there, at a
    // whole character, and ends in a mark that says so.
    std::string fetchText(const QString& name, qint64 limit = -1);
    QString settingsPath() const;

    QString programFolder_;
    Dialogs& dialogs_;
    Log log_;
    QString baseAddress_;
    double installed_ = 0;
    double offered_ = 0;
    bool busy_ = false;
    HttpGet* transfer_ = nullptr;
    bool cancelled_ = false;
};
