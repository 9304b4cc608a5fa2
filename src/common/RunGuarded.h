#pragma once

#include "Dialogs.h"

#include <exception>
#include <utility>

// Runs one command; an error that escapes it ends the command and is shown in the standard
// error box with its own text (UTF-8, as the suite builds its error texts).
template <typename Command>
void runGuarded(Dialogs& dialogs, Command&& command) {
    try {
        std::forward<Command>(command)();
    } catch (const std::exception& error) {
        dialogs.errorBox(QString::fromUtf8(error.what()));
    }
}
