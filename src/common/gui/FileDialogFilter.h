#pragma once

class QFileDialog;
class QString;

// A filter in the dialogs interface's form as Qt reads it: "description (pattern);;...".
QString qtNameFilters(const QString& filter);

// Gives a file dialog the file types of a filter in the dialogs interface's form
// ("description|pattern|description|pattern"). An entry whose pattern is
// Dialogs::kExecutablePattern lists the folders and the files the user may run, whatever their
// names, since programs here carry no ".exe"; the dialog is then Qt's own, which lets such a
// list be drawn.
void applyFileDialogFilter(QFileDialog& dialog, const QString& filter);
