#pragma once

#include "DownloadManager.h"

#include <string>

class Dialogs;
class DesktopWindows;
class ProgramStarter;
class RegistryStore;

// The hand-off of an address to NetTransport or FlashGet: the address on the clipboard, the
// manager started when needed, and later its new-download key pressed in its window.
class ManagerHandoff {
  public:
    ManagerHandoff(RegistryStore& registry, ProgramStarter& starter, DesktopWindows& windows,
                   Dialogs& dialogs);

    // True when the manager was asked to start and its timer is to look for its window.
    // Without registry information the error box is shown and the clipboard is untouched.
    bool handOff(const DownloadManager& manager, const std::string& address);

    // The timer's look: true when the window was found, shown and sent the key.
    bool pressNewDownload(const DownloadManager& manager);

    // The settings page's "...": the folder (with its trailing separator) becomes the
    // default value of the manager's key, created only when none of its keys exists.
    void rememberFolder(const DownloadManager& manager, const std::string& folder);

  private:
    std::optional<DesktopWindows::Window> findWindow(const DownloadManager& manager) const;

    RegistryStore& registry_;
    ProgramStarter& starter_;
    DesktopWindows& windows_;
    Dialogs& dialogs_;
};
