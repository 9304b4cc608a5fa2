// The file list "filelist.txt" of any content as novrel reads it: its lines, the address
// and name of each entry, the address taken apart for the request, and the new file in the
// program folder, which an entry must never leave.
#include "ScratchFolder.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "novrel/HttpGet.h"
#include "novrel/InstallFolder.h"
#include "novrel/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <stdexcept>

namespace {

// The calls under test ask nothing.
class NoDialogs : public Dialogs {
  public:
    Answer message(Kind, const QString&, Buttons, const QString&) override { std::abort(); }
    void errorBox(const QString&) override { std::abort(); }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        std::abort();
    }
    std::optional<QString> openFile(const QString&, const QString&) override { std::abort(); }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "NovrelFileListFuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const ScratchFolder scratch;
    static const QString folder = [] {
        const QString path = QString::fromStdString(scratch.file("program"));
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();  // as the update resolves it
    }();
    static const InstallFolder install(folder);
    static NoDialogs dialogs;
    static Updater updater(folder, dialogs, {[](const QString&) {}, [](const QString&) {}});

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : Updater::fileListLines(bytes)) {
        const std::optional<Updater::FileEntry> entry = updater.fileEntry(line);
        if (!entry) {
            continue;
        }
        HttpGet get(QByteArray::fromStdString(gbk::encode(entry->address)), nullptr);
        try {
            // Dropped uncommitted: the new file goes again, the folder stays as it was.
            const auto file = install.replace(fsname::toQt(gbk::encode(entry->name)));
            if (!file->path().startsWith(folder + QLatin1Char('/'))) {
                std::abort();  // a file written outside the program folder
            }
        } catch (const std::runtime_error&) {
            // refused: the update stops with the error box
        }
    }
    return 0;
}
