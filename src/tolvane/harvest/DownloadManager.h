#pragma once

#include "DesktopWindows.h"

#include <string>
#include <vector>

// An outside download manager: where its installation is found in the registry, its program,
// the window it is recognised by and the key that opens its new-download dialog. Texts GBK.
struct DownloadManager {
    std::vector<std::string> registryKeys;  // tried in order
    std::string executable;
    std::vector<QString> titles;  // tried in order
    bool titleContains;           // a title contains the text, rather than equals it
    DesktopWindows::Key key;
    bool startWhenRunning;  // started also when its window exists already
    QString notInstalled;   // the error box when no registry key gives a folder
    // The key the settings page creates, and the keys that must all be absent for it to.
    std::string createdKey;
    std::vector<std::string> keysThatPreventCreating;

    static const DownloadManager& NetTransport();
    static const DownloadManager& FlashGet();
};

// The folder part of a key's default value: its text up to, not including, its last path
// separator ("\" in a Windows path of a Wine prefix, "/" in this system's own); empty when
// it has none.
std::string folderPart(const std::string& value);

// The program in that folder, joined with the folder's own kind of separator.
std::string programIn(const std::string& folder, const std::string& executable);
