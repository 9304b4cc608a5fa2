#pragma once

#include <QString>
#include <functional>
#include <string>

// Tolvane's side of the hand-off to Kestrum: the request on the clipboard, Kestrum started
// from the program folder when none answers on its socket, then the trigger line.
class KestrumSender {
  public:
    static constexpr int kWaitMs = 5000;
    static constexpr int kPauseMs = 500;

    KestrumSender(QString socketPath, std::function<void()> startKestrum);

    // False when no Kestrum answered within kWaitMs of its start; a Kestrum that answers and
    // then takes no trigger is no failure. The request stays on the clipboard either way.
    // While it waits the windows repaint but take no input.
    bool handOff(const std::string& requestText);

  private:
    bool answers() const;

    QString socketPath_;
    std::function<void()> startKestrum_;
};
