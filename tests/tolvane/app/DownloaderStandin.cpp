// A stand-in for an outside download manager, for the hand-off tests. Named like NetTransport
// ("NetTransport.exe") its window is titled "影音传送带"; named like FlashGet its title contains
// "FlashGet". It records, in the file beside it named after it with ".log", its start with
// its process id, every key its window receives, and the clipboard's text at that moment.
// It ends by itself after a minute.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

class StandinWindow : public QWidget {
  public:
    explicit StandinWindow(QString logPath) : log_(std::move(logPath)) {}

    void record(const QString& line) {
        QFile file(log_);
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString key = event->key() == Qt::Key_Insert ? QStringLiteral("Insert")
                            : event->key() == Qt::Key_F4   ? QStringLiteral("F4")
                                                           : QString::number(event->key());
        record(QStringLiteral("key ") + key);
        record(QStringLiteral("clipboard ") + QApplication::clipboard()->text());
    }

  private:
    QString log_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString self = QFile::decodeName(argv[0]);
    StandinWindow window(self + QStringLiteral(".log"));
    window.setWindowTitle(
        QFileInfo(self).fileName().contains(QStringLiteral("flashget"), Qt::CaseInsensitive)
            ? QStringLiteral("FlashGet 1.9 - stand-in")
            : QStringLiteral("影音传送带"));
    window.resize(200, 100);
    window.show();
    window.record(QStringLiteral("started %1").arg(QApplication::applicationPid()));
    QTimer::singleShot(60000, &application, &QCoreApplication::quit);
    return application.exec();
}
