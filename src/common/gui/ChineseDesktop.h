#pragma once

class QApplication;

// What every program of the suite sets up before its first window: Qt's own texts (the
// standard buttons, the input and file dialogs) in Chinese, and single-line fields that keep
// only the first line of what is pasted or dropped into them.
namespace chinesedesktop {

void install(QApplication& application);

}  // namespace chinesedesktop
