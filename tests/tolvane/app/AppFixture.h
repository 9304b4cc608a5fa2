#pragma once

#include "support/ScriptedDialogs.h"
#include "tolvane/app/TolvaneApp.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

class CaptureListModel;
class MainWindow;
class QAction;
class SettingsWindow;

// A program folder of its own with the given settings file (GBK, CR LF), and a Tolvane
// started on it with scripted dialogs and a recording shell. The vendor's host always points
// at a closed port on loopback, so the banner never leaves the machine.
class AppFixture : public ::testing::Test {
  protected:
    static constexpr const char* kLoopbackVendor = "vendorHost=127.0.0.1:9";

    // utf8Lines are joined with CR LF and stored as GBK; nullptr for no settings file.
    void writeSettings(const char* utf8Lines);
    bool startTolvane(std::vector<std::string> libraryNames = PcapNet::defaultLibraryNames());

    std::string settingsPath() const;
    // The stored value as text, or "<absent>".
    QString readSetting(const std::string& section, const std::string& utf8Key) const;

    MainWindow& main() { return *app_->mainWindow(); }
    // A menu entry of the main window by its name.
    QAction* action(const char* name);
    // The texts of one column of a capture list, after the list took the store's changes.
    static QStringList column(CaptureListModel* model, int column);
    SettingsWindow& settingsWindow() { return *app_->settingsWindow(); }

    void TearDown() override { app_.reset(); }

    QTemporaryDir folder_;
    // The single-instance lock and Kestrum's socket: in folder_, unless a test moves them.
    userruntime::Bases runtime_{folder_.path(), folder_.path()};
    ScriptedDialogs dialogs_;
    RecordingShell shell_;
    Shell* shell = &shell_;  // what Tolvane starts programs with
    std::unique_ptr<TolvaneApp> app_;
};
