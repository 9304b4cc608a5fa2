#include "KestrumSender.h"

#include "ListClipboard.h"
#include "common/HandoffLink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

namespace {

constexpr int kRetryMs = 100;

// Lets the windows repaint and the clipboard be served, without taking the user's input.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

KestrumSender::KestrumSender(QString socketPath, std::function<void()> startKestrum)
    : socketPath_(std::move(socketPath)), startKestrum_(std::move(startKestrum)) {}

bool KestrumSender::answers() const {
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    return probe.waitForConnected(kRetryMs);
}

bool KestrumSender::handOff(const std::string& requestText) {
    listclipboard::putRequest(requestText);
    if (!answers()) {
        startKestrum_();
        QElapsedTimer waited;
        waited.start();
        while (!answers()) {
            if (waited.elapsed() >= kWaitMs) {
                return false;
            }
            pause(kRetryMs);
        }
    }
    pause(kPauseMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kRetryMs)) {
        return true;  // Kestrum was there but takes no trigger: the hand-off ends silently
    }
    socket.write(handofflink::kTriggerLine);
    socket.write("\n");
    socket.waitForBytesWritten(kRetryMs);
    socket.disconnectFromServer();
    return true;
}
