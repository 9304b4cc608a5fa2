#include "Updater.h"

#include "HttpGet.h"
#include "InstallFolder.h"
#include "common/AsciiText.h"
#include "common/DecimalText.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/HostPort.h"
#include "common/ProfileFile.h"
#include "common/ProgramFolder.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>

#include <stdexcept>

namespace {

const QString kCaption = QStringLiteral("系统提示");

// A version text is one number with blanks around it; a longer one is cut here and refused,
// and a server that sends without end never holds the updater.
constexpr qint64 kMaxVersionText = 256;
// Release notes longer than this are shown up to it, with a mark that they go on.
constexpr qint64 kMaxNotes = 256 * 1024;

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
    const std::string vendorHost = settings.readString(
        settingkeys::kSystem, settingkeys::kVendorHost, settingkeys::kDefaultVendorHost);
    // An IPv6 address written bare gets its brackets; broken brackets stay as they are, for
    // the first fetch to report.
    const std::optional<hostport::HostPort> vendor = hostport::split(vendorHost);
    baseAddress_ = QStringLiteral("http://%1/")
                       .arg(gbk::decode(vendor ? hostport::join(*vendor) : vendorHost));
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

Updater::Fetched Updater::fetch(const QByteArray& address, QIODevice* sink, qint64 limit) {
    Fetched fetched;
    QBuffer collected(&fetched.bytes);
    collected.open(QIODevice::WriteOnly);
    HttpGet get(address, sink != nullptr ? sink : &collected);
    get.setLimit(limit);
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
    fetched.cut = get.passedLimit();
    return fetched;
}

std::string Updater::fetchText(const QString& name, qint64 limit) {
    // The name goes on the wire as its GBK bytes.
    const Fetched fetched = fetch(
        QByteArray::fromStdString(gbk::encode(baseAddress_ + QStringLiteral("novrel/") + name)),
        nullptr, limit);
    std::string text(fetched.bytes.constData(), static_cast<size_t>(fetched.bytes.size()));
    if (fetched.cut) {
        // The mark that the text goes on, which no number holds.
        text.resize(gbk::wholeCharacters(text));
        text += gbk::fromUtf8("……");
    }
    return text;
}

bool Updater::cx() {
    log_.add(QString());
    log_.add(QStringLiteral("查询版本信息..."));
    // A text past the bound ends in the cut mark, so it gives the conversion error naming
    // what was read.
    const std::string text = fetchText(QStringLiteral("ver.txt"), kMaxVersionText);
    log_.add(QString());
    log_.add(QStringLiteral("新版本：") + gbk::decode(text));
    offered_ = decimaltext::parseOrThrow(trimBlanks(text));
    if (offered_ == installed_) {
        return dialogs_.message(Dialogs::Kind::Question,
                                QStringLiteral("系统已经是最新版本了，是否要重新下载？"),
                                Dialogs::Buttons::YesNo, kCaption) == Dialogs::Answer::Yes;
    }
    const std::string notes = fetchText(QStringLiteral("升级说明.txt"), kMaxNotes);
    dialogs_.message(Dialogs::Kind::Information,
                     QStringLiteral("有新版本，请尽快升级\r\n\r\n") + gbk::decode(notes),
                     Dialogs::Buttons::Ok, kCaption);
    return true;
}

void Updater::novrel() {
    log_.add(QString());
    log_.add(QStringLiteral("下载升级文件列表..."));
    const std::string list = fetchText(QStringLiteral("filelist.txt"));
    const QStringList lines = fileListLines(QByteArray::fromStdString(list));
    emit fileListChanged(lines);
    log_.add(QString());
    log_.add(QStringLiteral("开始下载文件..."));
    downallfile(lines);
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
    const InstallFolder folder(programFolder_);  // resolved once for the whole list
    for (const QString& line : lines) {
        const std::optional<FileEntry> entry = fileEntry(line);
        if (!entry) {
            continue;
        }
        log_.add(QString());
        log_.add(QStringLiteral("正在下载:") + entry->name);
        // The list names files in GBK text; on the disk they carry the system's names.
        const std::unique_ptr<InstallFolder::Entry> file =
            folder.replace(fsname::toQt(gbk::encode(entry->name)));
        fetch(QByteArray::fromStdString(gbk::encode(entry->address)), file.get());
        // Put in place only when the transfer succeeded: a cut transfer never leaves half a
        // program file, and a running program's file is replaced, not rewritten in place.
        file->commit();
        log_.replaceLast(QStringLiteral("下载完毕:") + entry->name);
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
