#include "common/gui/ChineseDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>

// Widget tests run inside one QApplication set up as the programs set theirs up, on the
// offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    chinesedesktop::install(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
