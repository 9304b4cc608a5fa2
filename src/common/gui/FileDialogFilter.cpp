#include "FileDialogFilter.h"

#include "common/Dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

// Hides the files the user may not run while the executables' entry is chosen.
class ExecutablesOnly : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setActive(bool active) {
        if (active_ != active) {
            active_ = active;
            invalidateFilter();
        }
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!active_ || files == nullptr) {
            return true;
        }
        const QFileInfo entry = files->fileInfo(files->index(row, 0, parent));
        return entry.isDir() || entry.isExecutable();
    }

  private:
    bool active_ = false;
};

}  // namespace

QString qtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = parts[i + 1] == QLatin1String(Dialogs::kExecutablePattern)
                                    ? QStringLiteral("*")
                                    : QString(parts[i + 1]).replace(u';', u' ');
        entries << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return entries.join(QStringLiteral(";;"));
}

void applyFileDialogFilter(QFileDialog& dialog, const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const QStringList entries = qtNameFilters(filter).split(QStringLiteral(";;"));
    // The dialog names the chosen entry whole, or by its description alone when it hides
    // the patterns.
    QStringList executableEntries;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (parts[2 * i + 1] == QLatin1String(Dialogs::kExecutablePattern)) {
            executableEntries << entries[i] << parts[2 * i];
        }
    }
    dialog.setNameFilters(entries);
    if (executableEntries.isEmpty()) {
        return;
    }
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* proxy = new ExecutablesOnly(&dialog);
    dialog.setProxyModel(proxy);
    auto follow = [proxy, executableEntries](const QString& chosen) {
        proxy->setActive(executableEntries.contains(chosen));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, follow);
    follow(dialog.selectedNameFilter());
}
