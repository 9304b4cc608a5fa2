#pragma once

#include <QStringList>

class QAbstractItemView;

// The width a column of a list needs so that every one of these texts shows whole in the
// list's font: the widest text with the margins the style draws around a cell's text. Lists
// size their columns with it, since the fonts of desktops differ.
int columnWidthForTexts(const QAbstractItemView& view, const QStringList& texts);
