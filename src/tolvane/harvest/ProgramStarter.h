#pragma once

#include <QString>
#include <string>

class Shell;

// Starts the download programs, never through a shell.
class ProgramStarter {
  public:
    // winePrefix: the Wine prefix whose drives a Windows path of the registry lies on.
    ProgramStarter(Shell& shell, QString winePrefix);

    // A manager's program (GBK path): started itself when it is an executable file, found
    // without regard to case as Windows would, else given to wine when wine is installed.
    // A Windows path is read on the prefix's drives. False when nothing was started.
    bool startManager(const std::string& path);

    // The other download program: the command line split into arguments (double quotes keep
    // blanks together), every argument "%u" replaced by the address. False when nothing was
    // started (an empty or wrong command line).
    bool startCommandLine(const std::string& commandLine, const std::string& address);

    // The path on this system of a Windows path of the prefix ("C:\..." by its dosdevices).
    QString unixPath(const QString& windowsPath) const;

  private:
    Shell& shell_;
    QString winePrefix_;
};
