#include "ChineseDesktop.h"

#include "SingleLineFields.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace chinesedesktop {

void install(QApplication& application) {
    // The programs speak Chinese whatever the user's locale, so Qt's own buttons do too.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    application.installEventFilter(new SingleLineFields(&application));
}

}  // namespace chinesedesktop
