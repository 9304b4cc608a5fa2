#pragma once

class QWidget;

// Places a window so that its middle is the middle of its screen's free area (the area
// panels and docks leave). The window's size must be set first.
void centreOnScreen(QWidget& window);
