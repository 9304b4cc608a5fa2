#pragma once

// The Kestrum window over a scratch folder, with the helpers its tests share.
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <string>

class KestrumWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    void open() {
        window = std::make_unique<KestrumWindow>(folder.path(), dialogs, shell);
        window->FormCreate();
    }
    void reopen() {
        window->close();
        open();
    }
    QString downloads() const { return folder.filePath(QStringLiteral("dl")); }
    QString file(const char* name) const {
        return QDir(downloads()).filePath(QString::fromUtf8(name));
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static QByteArray content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Works the modal new-task dialog once it runs.
    void withDialog(const std::function<void(NewTaskDialog&)>& work) {
        QObject::connect(
            window.get(), &KestrumWindow::dialogOpened, window.get(),
            [work](NewTaskDialog* dialog) {
                QTimer::singleShot(0, dialog, [work, dialog] {
                    work(*dialog);
                    if (dialog->isVisible()) {
                        dialog->reject();
                    }
                });
            },
            Qt::SingleShotConnection);
    }

    // A new task through the dialog, from request text, into the downloads folder.
    void newTask(const QString& request, const QString& rename = {}, const QString& port = {}) {
        QApplication::clipboard()->setText(request);
        withDialog([&](NewTaskDialog& dialog) {
            dialog.edt1->setText(downloads());
            dialog.edt2->setText(rename);
            dialog.edt3->setText(port);
            dialog.btn2Click();
        });
        window->btn3Click();
    }

    // The task of a row sends its request for path to another server on 127.0.0.1 from now on.
    void pointTaskAt(int row, const std::string& path, uint16_t port) {
        window->record(row)->Request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
        window->record(row)->Port = port;
    }

    int waitForState(int row, int state) {
        for (int i = 0; i < 200 && window->state(row) != state; ++i) {
            QTest::qWait(20);
        }
        return window->state(row);
    }

    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<KestrumWindow> window;
};

inline QString requestFor(uint16_t port, const char* path = "/dir/file.zip?id=7") {
    return QStringLiteral(
               "tail of a previous frame GET %1 HTTP/1.1\r\nAccept: */*\r\nIf-Modified-Since: x\r\n"
               "Host: 127.0.0.1:%2\r\nIf-None-Match: y\r\n\r\nrest")
        .arg(QString::fromLatin1(path))
        .arg(port);
}

inline std::string blobOf(size_t size, unsigned seed) {
    std::string blob(size, '\0');
    std::mt19937 random(seed);
    for (char& b : blob) {
        b = static_cast<char>(random());
    }
    return blob;
}

inline QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Bounded wait for a condition, processing the window's events meanwhile.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}
