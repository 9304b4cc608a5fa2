#pragma once

#include "common/UserRuntime.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

class QLocalSocket;

// Tolvane's side of the hand-off to Kestrum: the request on the clipboard, Kestrum started
// from the program folder when none answers on its socket, then the trigger line. Only a
// Kestrum of this user is started or triggered.
class KestrumSender {
  public:
    static constexpr int kWaitMs = 5000;
    static constexpr int kPauseMs = 500;

    KestrumSender(userruntime::Bases runtime, std::function<void()> startKestrum);

    // Empty when the trigger went out, or when a Kestrum answered and then took no trigger;
    // otherwise what the user is to be told: no Kestrum answered within kWaitMs of its start,
    // the socket's place is not this user's own, or another user's program answers on it.
    // The request stays on the clipboard either way. While it waits the windows repaint but
    // take no input.
    QString handOff(const std::string& requestText);

  private:
    // Connects socket to Kestrum's; gives the user of the program that answered, or nothing
    // when none did.
    static std::optional<uid_t> connectTo(QLocalSocket& socket, const QString& path);
    static std::optional<uid_t> answerer(const QString& path);

    userruntime::Bases runtime_;
    std::function<void()> startKestrum_;
};
