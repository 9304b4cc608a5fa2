#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    // Reading the file list: its lines (split at CR LF or a lone LF), the entry a line names
    // (none for a blank line), and the path in the program folder a name is saved to, which
    // throws when it would land outside.
    static QStringList fileListLines(const QByteArray& bytes);
    std::optional<FileEntry> fileEntry(const QString& line) const;
    QString localPath(const QString& name) const;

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

    QByteArray fetch(const QByteArray& address, QIODevice* sink = nullptr);
    QByteArray fetchFromServer(const QString& name);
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
