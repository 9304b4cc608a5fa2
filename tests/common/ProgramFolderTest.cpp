#include "common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(ProgramFolder, FindsAFileByNameWithoutRegardToCase) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("Setting.Ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(programfolder::findFile(folder.path(), QStringLiteral("SETTING.INI")),
              file.fileName());
    EXPECT_EQ(programfolder::findFile(folder.path(), QStringLiteral("setting.ini")),
              file.fileName());
    EXPECT_TRUE(programfolder::findFile(folder.path(), QStringLiteral("data")).isEmpty());
}

TEST(ProgramFolder, TolvaneAndNovrelFindOneSettingsFile) {
    struct Case {
        const char* name;
        QStringList files;
        QString found;
    };
    const Case cases[] = {
        {"shipped name only", {"setting.ini"}, "setting.ini"},
        {"upper case only", {"SETTING.INI"}, "SETTING.INI"},
        {"both spellings: the shipped one", {"SETTING.INI", "setting.ini"}, "setting.ini"},
        {"two other spellings: the first in order", {"Setting.ini", "SETTING.ini"}, "SETTING.ini"},
        {"none", {"settings.ini"}, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.files) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        }
        const QString found = programfolder::settingsFile(folder.path());
        EXPECT_EQ(found, c.found.isEmpty() ? QString() : folder.filePath(c.found)) << c.name;
    }
}
