#pragma once

#include <QString>
#include <QStringList>

// The program folder is the folder of the running executable; the suite's programs and the
// files they share lie there side by side.
namespace programfolder {

QString path();

// The full path of the file called name in folder, its name matched without regard to case,
// or an empty string when there is none.
QString findFile(const QString& folder, const QString& name);

// The settings file of Tolvane and novrel in folder, found by the same rule for both: the
// shipped name "setting.ini" when it is there, otherwise the first name (in sorted order)
// that equals it without regard to case. Empty when there is none.
QString settingsFile(const QString& folder);

}  // namespace programfolder

// Starts a program with an argument list, never through a shell. False when it could not be
// started.
bool startProgram(const QString& program, const QStringList& arguments = {},
                  const QString& workingFolder = {});
