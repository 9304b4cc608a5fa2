// Tolvane's side of the hand-off, for the tests: puts a captured request on the clipboard (as
// text and as raw bytes) and sends the trigger line on Kestrum's socket, then keeps the
// clipboard offered for a while, as Tolvane would by still running.
//
//   handoff-sender SOCKET [--trigger-only]
#include "common/GbkCodec.h"

#include <QApplication>
#include <QClipboard>
#include <QLocalSocket>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: handoff-sender SOCKET [--trigger-only]\n");
        return 2;
    }
    const bool triggerOnly = argc > 2 && QByteArray(argv[2]) == "--trigger-only";
    if (!triggerOnly) {
        const std::string request =
            gbk::fromUtf8("GET /音乐/歌.mp3 HTTP/1.1\r\nHost: media.example\r\n") + "\xA5\xFE" +
            "\r\n";
        auto* data = new QMimeData;
        data->setText(gbk::decode(request));
        data->setData(QStringLiteral("application/x-tolvane-request"),
                      QByteArray::fromStdString(request));
        QApplication::clipboard()->setMimeData(data);
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "handoff-sender: %s\n",
                     socket.errorString().toLocal8Bit().constData());
        return 1;
    }
    socket.write("quarvelintosky\n");
    socket.waitForBytesWritten(3000);
    QTimer::singleShot(triggerOnly ? 0 : 4000, &application, &QCoreApplication::quit);
    return application.exec();
}
