#pragma once

#include "common/Shell.h"

class SystemShell : public Shell {
  public:
    bool openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
    bool startProgramWith(const QString& program, const QStringList& arguments,
                          const QStringList& environment) override;
};
