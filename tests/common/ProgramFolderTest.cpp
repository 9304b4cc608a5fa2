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
