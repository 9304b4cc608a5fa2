// The hand-off of the selected address to a download program.
#include "MainWindow.h"

#include "common/Dialogs.h"
#include "common/RequestTarget.h"
#include "common/SettingKeys.h"
#include "tolvane/harvest/ListClipboard.h"

void MainWindow::N8Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        if (managerHandoff_.handOff(DownloadManager::NetTransport(), entry->address)) {
            tmr6.start();
        }
    }
}

void MainWindow::N43Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        if (managerHandoff_.handOff(DownloadManager::FlashGet(), entry->address)) {
            tmr7.start();
        }
    }
}

void MainWindow::tmr6Timer() {
    if (managerHandoff_.pressNewDownload(DownloadManager::NetTransport())) {
        tmr6.stop();
    }
}

void MainWindow::tmr7Timer() {
    if (managerHandoff_.pressNewDownload(DownloadManager::FlashGet())) {
        tmr7.stop();
    }
}

void MainWindow::N3Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry || !entry->data) {
        return;
    }
    // A request read from an encrypted connection names its server only in the Host line; in
    // absolute form it tells Kestrum the scheme as well. Other packet texts (plain requests,
    // pages the address was found in) go over as captured.
    const std::string& packet = *entry->data->PacketText;
    const QString problem = kestrumSender_.handOff(
        entry->address.starts_with("https://") ? requesttarget::inAbsoluteForm(packet, "https")
                                               : packet);
    if (!problem.isEmpty()) {
        dialogs_.message(Dialogs::Kind::Error, problem, Dialogs::Buttons::Ok);
    }
}

void MainWindow::LV1Db2Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        return;
    }
    // The settings page writes its choice and the other program's path the moment they
    // change, so the file says what the page shows (any other number shows rb1 chosen).
    switch (settings_->readInteger(settingkeys::kSystem, settingkeys::kDefaultDl, 1)) {
        case 2:
            return N43Click();
        case 3:
            listclipboard::putText(entry->address);
            programStarter_.startCommandLine(
                settings_->readString(settingkeys::kSystem, settingkeys::kDownloadPath, ""),
                entry->address);
            return;
        default:
            return N8Click();
    }
}
