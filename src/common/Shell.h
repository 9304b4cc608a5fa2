#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the programs ask of the desktop: open a page or file with its default program, and
// start a program. Tests replace it with a recorder.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool startProgram(const QString& program, const QStringList& arguments = {}) = 0;
    // Starts a program with "NAME=value" entries added to this program's environment.
    virtual bool startProgramWith(const QString& program, const QStringList& arguments,
                                  const QStringList& environment) = 0;
};
