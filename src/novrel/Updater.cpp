#include "Updater.h"

#include "HttpGet.h"
#include "common/AsciiText.h"
#include "common/DecimalText.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "common/ProgramFolder.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {

const QString kCaption = QStringLiteral("系统提示");

// Ends an operation without a message: the window was closed during a transfer.
struct Cancelled {};

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString trimmedText(const QString& text) {
    return gbk::decode(trimBlanks(gbk::encode(text)));
}

}  // namespace

QStringList Updater::fileListLines(const QByteArray& bytes) {
    QStringList lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        lines << gbk::decode(std::string_view(line.constData(), static_cast<size_t>(line.size())));
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // the line end after the last entry
    }
    return lines;
}

Updater::Updater(QString programFolder, Dialogs& dialogs, Log log, QObject* parent)
    : QObject(parent),
      programFolder_(std::move(programFolder)),
      dialogs_(dialogs),
      log_(std::move(log)) {}

QString Updater::settingsPath() const {
    return programfolder::settingsFile(programFolder_);
}

bool Updater::FormCreate() {
    const QString path = settingsPath();
    if (path.isEmpty()) {
        dialogs_.message(Dialogs::Kind::Warning, QStringLiteral("未找到配置文件，程序不能正常运行"),
                         Dialogs::Buttons::Ok, kCaption);
        return false;
    }
    const ProfileFile settings(QFile::encodeName(path).toStdString());
    const std::string version =
        trimBlanks(settings.readString(settingkeys::kSystem, settingkeys::kUpdaterVersion, "0"));
    if (version.empty() || version == "0") {
        dialogs_.message(Dialogs::Kind::Warning, QStringLiteral("配置文件错误，程序不能正常运行"),
                         Dialogs::Buttons::Ok, kCaption);
        return false;
    }
    baseAddress_ =
        QStringLiteral("http://%1/")
            .arg(gbk::decode(settings.readString(settingkeys::kSystem, settingkeys::kVendorHost,
                                                 settingkeys::kDefaultVendorHost)));
    log_.add(QStringLiteral("现在软件版本：") + gbk::decode(version));
    runGuarded(dialogs_, [&] { installed_ = decimaltext::parseOrThrow(version); });
    return true;
}

void Updater::btn3Click() {
    if (busy_) {
        return;  // one operation at a time
    }
    busy_ = true;
    cancelled_ = false;
    emit busyChanged(true);
    try {
        runGuarded(dialogs_, [this] {
            if (cx()) {
                novrel();
            }
        });
    } catch (const Cancelled&) {
        // The window is closing; nothing to tell.
    }
    busy_ = false;
    emit busyChanged(false);
}

void Updater::cancel() {
    cancelled_ = true;
    if (transfer_ != nullptr) {
        transfer_->abort();
    }
}

QByteArray Updater::fetch(const QByteArray& address, QIODevice* sink) {
    QByteArray body;
    QBuffer collected(&body);
    collected.open(QIODevice::WriteOnly);
    HttpGet get(address, sink != nullptr ? sink : &collected);
    connect(&get, &HttpGet::workBegin, this, &Updater::workBegin);
    connect(&get, &HttpGet::work, this, &Updater::work);
    connect(&get, &HttpGet::workEnd, this, &Updater::workEnd);
    QEventLoop loop;
    bool finished = false;
    QString error;
    connect(&get, &HttpGet::finished, &loop, [&](const QString& text) {
        finished = true;
        error = text;
        loop.quit();
    });
    transfer_ = &get;
    get.start();
    if (!finished) {
        loop.exec();  // the window goes on handling its events meanwhile
    }
    transfer_ = nullptr;
    if (cancelled_) {
        throw Cancelled();
    }
    if (!error.isEmpty()) {
        throw std::runtime_error(utf8(error));
    }
    return body;
}

QByteArray Updater::fetchFromServer(const QString& name) {
    // The name goes on the wire as its GBK bytes.
    return fetch(
        QByteArray::fromStdString(gbk::encode(baseAddress_ + QStringLiteral("novrel/") + name)));
}

bool Updater::cx() {
    log_.add(QString());
    log_.add(QStringLiteral("查询版本信息..."));
    const QByteArray fetched = fetchFromServer(QStringLiteral("ver.txt"));
    const std::string text(fetched.constData(), static_cast<size_t>(fetched.size()));
    log_.add(QString());
    log_.add(QStringLiteral("新版本：") + gbk::decode(text));
    offered_ = decimaltext::parseOrThrow(trimBlanks(text));
    if (offered_ == installed_) {
        return dialogs_.message(Dialogs::Kind::Question,
                                QStringLiteral("系统已经是最新版本了，是否要重新下载？"),
                                Dialogs::Buttons::YesNo, kCaption) == Dialogs::Answer::Yes;
    }
    const QByteArray notes = fetchFromServer(QStringLiteral("升级说明.txt"));
    dialogs_.message(
        Dialogs::Kind::Information,
        QStringLiteral("有新版本，请尽快升级\r\n\r\n") +
            gbk::decode(std::string_view(notes.constData(), static_cast<size_t>(notes.size()))),
        Dialogs::Buttons::Ok, kCaption);
    return true;
}

void Updater::novrel() {
    log_.add(QString());
    log_.add(QStringLiteral("下载升级文件列表..."));
    const QStringList lines = fileListLines(fetchFromServer(QStringLiteral("filelist.txt")));
    emit fileListChanged(lines);
    log_.add(QString());
    log_.add(QStringLiteral("开始下载文件..."));
    downallfile(lines);
}

QString Updater::localPath(const QString& name) const {
    // Everything lands inside the program folder: an absolute name, a ".." or anything else
    // that resolves outside it stops the update.
    // The list names files in GBK text; on the disk they carry the system's names.
    const QString relative =
        fsname::toQt(gbk::encode(name)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QDir::cleanPath(QDir(programFolder_).absolutePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
    const bool inside = path.startsWith(folder + QLatin1Char('/')) && path != folder;
    if (relative.startsWith(QLatin1Char('/')) ||
        relative.split(QLatin1Char('/')).contains(QStringLiteral("..")) || !inside) {
        throw std::runtime_error(
            utf8(QStringLiteral("升级文件“%1”不在程序目录之内，升级已停止。").arg(name)));
    }
    return path;
}

std::optional<Updater::FileEntry> Updater::fileEntry(const QString& line) const {
    const QString entry = trimmedText(line);
    if (entry.isEmpty()) {
        return std::nullopt;
    }
    if (entry.contains(QStringLiteral("://"))) {
        QString name = entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
        return FileEntry{entry, name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1)};
    }
    return FileEntry{baseAddress_ + QStringLiteral("novrel/") + entry, entry};
}

void Updater::downallfile(const QStringList& lines) {
    for (const QString& line : lines) {
        const std::optional<FileEntry> entry = fileEntry(line);
        if (!entry) {
            continue;
        }
        const QString& address = entry->address;
        const QString& name = entry->name;
        log_.add(QString());
        log_.add(QStringLiteral("正在下载:") + name);

        // The file is written aside and put in place only when its transfer succeeded, so a
        // cut transfer never leaves half a program file, and a running program's file is
        // replaced by a rename, not rewritten in place.
        if (name.isEmpty()) {  // an address ending in "/" names no file
            throw std::runtime_error(utf8(
                QStringLiteral("Cannot create file \"%1/\". Is a directory").arg(programFolder_)));
        }
        const QString path = localPath(name);
        QSaveFile file(path);
        const QFileInfo target(path);
        const bool readOnly = target.exists() && !(target.permissions() & QFileDevice::WriteUser);
        if (readOnly || target.isDir() || !file.open(QIODevice::WriteOnly)) {
            const QString reason =
                readOnly ? QStringLiteral("Permission denied") : file.errorString();
            throw std::runtime_error(
                utf8(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason)));
        }
        fetch(QByteArray::fromStdString(gbk::encode(address)), &file);
        if (!file.commit()) {
            throw std::runtime_error(utf8(
                QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString())));
        }
        log_.replaceLast(QStringLiteral("下载完毕:") + name);
    }
    installed_ = offered_;
    ProfileFile settings(QFile::encodeName(settingsPath()).toStdString());
    settings.writeString(settingkeys::kSystem, settingkeys::kUpdaterVersion,
                         decimaltext::shortest(installed_));
    log_.add(QString());
    log_.add(QStringLiteral("升级成功！"));
    dialogs_.message(Dialogs::Kind::Information, QStringLiteral("升级成功！"), Dialogs::Buttons::Ok,
                     kCaption);
}
