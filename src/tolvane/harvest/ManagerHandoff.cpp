#include "ManagerHandoff.h"

#include "ListClipboard.h"
#include "ProgramStarter.h"
#include "RegistryStore.h"
#include "common/Dialogs.h"

#include <algorithm>

ManagerHandoff::ManagerHandoff(RegistryStore& registry, ProgramStarter& starter,
                               DesktopWindows& windows, Dialogs& dialogs)
    : registry_(registry), starter_(starter), windows_(windows), dialogs_(dialogs) {}

std::optional<DesktopWindows::Window> ManagerHandoff::findWindow(
    const DownloadManager& manager) const {
    for (const QString& title : manager.titles) {
        std::optional<DesktopWindows::Window> window =
            manager.titleContains ? windows_.findContaining(title) : windows_.findTitled(title);
        if (window) {
            return window;
        }
    }
    return std::nullopt;
}

bool ManagerHandoff::handOff(const DownloadManager& manager, const std::string& address) {
    // The first key that exists decides, even when its value gives no folder.
    auto key = std::find_if(manager.registryKeys.begin(), manager.registryKeys.end(),
                            [this](const std::string& k) { return registry_.keyExists(k); });
    const std::string folder = key == manager.registryKeys.end()
                                   ? std::string()
                                   : folderPart(registry_.defaultValue(*key).value_or(""));
    if (folder.empty()) {
        dialogs_.message(Dialogs::Kind::Error, manager.notInstalled, Dialogs::Buttons::Ok);
        return false;
    }
    listclipboard::putText(address);
    if (!manager.startWhenRunning && findWindow(manager)) {
        return false;  // the address waits on the clipboard
    }
    // A start that fails is not reported: the timer looks for the window all the same.
    starter_.startManager(programIn(folder, manager.executable));
    return true;
}

bool ManagerHandoff::pressNewDownload(const DownloadManager& manager) {
    std::optional<DesktopWindows::Window> window = findWindow(manager);
    if (window) {
        windows_.showAndPress(*window, manager.key);
    }
    return window.has_value();
}

void ManagerHandoff::rememberFolder(const DownloadManager& manager, const std::string& folder) {
    if (std::none_of(manager.keysThatPreventCreating.begin(), manager.keysThatPreventCreating.end(),
                     [this](const std::string& key) { return registry_.keyExists(key); })) {
        registry_.createKey(manager.createdKey, folder);
    }
}
