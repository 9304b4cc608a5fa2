#include "KestrumSender.h"

#include "ListClipboard.h"
#include "common/HandoffLink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace {

constexpr int kRetryMs = 100;

// Lets the windows repaint and the clipboard be served, without taking the user's input.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

const QString kOnTheClipboard = QStringLiteral("\n请求已放在剪贴板上，可在Kestrum中新建任务。");

QString strangerAnswers(const QString& path, uid_t user) {
    return QStringLiteral("在“%1”上应答的程序属于另一个用户（uid %2），请求没有交给它。")
               .arg(path)
               .arg(user) +
           kOnTheClipboard;
}

}  // namespace

KestrumSender::KestrumSender(userruntime::Bases runtime, std::function<void()> startKestrum)
    : runtime_(std::move(runtime)), startKestrum_(std::move(startKestrum)) {}

std::optional<uid_t> KestrumSender::connectTo(QLocalSocket& socket, const QString& path) {
    socket.connectToServer(path);
    if (!socket.waitForConnected(kRetryMs)) {
        return std::nullopt;
    }
    // A peer the system gives no user for counts as a stranger.
    return handofflink::peerUser(static_cast<int>(socket.socketDescriptor()))
        .value_or(static_cast<uid_t>(-1));
}

std::optional<uid_t> KestrumSender::answerer(const QString& path) {
    QLocalSocket probe;
    return connectTo(probe, path);
}

QString KestrumSender::handOff(const std::string& requestText) {
    listclipboard::putRequest(requestText);
    const userruntime::Place socketPlace = handofflink::socketPlace(runtime_);
    if (!socketPlace.usable()) {
        return socketPlace.refusal + kOnTheClipboard;
    }
    const QString& path = socketPlace.path;
    std::optional<uid_t> answered = answerer(path);
    if (!answered) {
        startKestrum_();
        QElapsedTimer waited;
        waited.start();
        while (!(answered = answerer(path))) {
            if (waited.elapsed() >= kWaitMs) {
                return QStringLiteral("未找到Kestrum窗口！软件未安装或者未正常运行，请检查！");
            }
            pause(kRetryMs);
        }
    }
    if (*answered != ::getuid()) {
        return strangerAnswers(path, *answered);
    }
    pause(kPauseMs);
    QLocalSocket socket;
    answered = connectTo(socket, path);
    if (!answered) {
        return {};  // Kestrum was there but takes no trigger: the hand-off ends silently
    }
    if (*answered != ::getuid()) {
        return strangerAnswers(path, *answered);
    }
    socket.write(handofflink::kTriggerLine);
    socket.write("\n");
    socket.waitForBytesWritten(kRetryMs);
    socket.disconnectFromServer();
    return {};
}
