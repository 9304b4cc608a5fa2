#pragma once

class QWidget;

// Gives a window whose title is empty an empty caption on X11 as well. Qt shows the
// application's name in place of an empty title (in _NET_WM_NAME and WM_NAME), so both
// properties are written again after Qt has written them; call this whenever the title
// changes and when the window is shown. Does nothing for a window with a title, or on
// another platform.
void writeEmptyCaption(QWidget& window);
