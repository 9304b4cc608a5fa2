#pragma once

#include "tolvane/app/ShownRows.h"
#include "tolvane/harvest/CaptureStore.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <unordered_map>
#include <vector>

// One capture list as a table for its view. It shows the rows whose append it has taken from
// the store, applies the store's events in batches on the user-interface thread (the rows
// that go in one step, the rows that come in one insert), and reads each cell from the store
// when the view asks for it.
class CaptureListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kBatchDelayMs = 30;

    CaptureListModel(CaptureStore& store, CaptureList list, QStringList captions,
                     QObject* parent = nullptr);

    // Asked for every cell the view paints, and for every row a tree view lays out: answered
    // here without the virtual calls of the base class.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setCaption(int column, const QString& caption);
    RowId idAt(int row) const { return shown_.idAt(row); }
    // Appends the ids of the rows first to last.
    void idsAt(int first, int last, std::vector<RowId>& ids) const {
        shown_.idsAt(first, last, ids);
    }
    int rowOf(RowId id) const { return shown_.rowOf(id); }  // -1 when not shown

    // Applies every pending change now.
    void flush();
    // Called from any thread when the store has changes for this list.
    void schedule();

    // lv1CustomDrawItem: whether a row of the whole list is drawn in red.
    static bool drawnRed(const CaptureRowView& row);

  private:
    bool holds(int row, int column) const {
        return row >= 0 && column >= 0 && row < shown_.size() && column < captions_.size();
    }
    void applyAppends(std::vector<RowId>& appended);
    // Takes the shown rows with these ids out of the list.
    void applyRemovals(std::vector<RowId>& removed);
    QString cell(const CaptureRowView& row, int column) const;
    // The texts and colour of a shown row, as the store holds them (none for a row gone).
    struct ShownRow {
        QStringList cells;
        bool red = false;
    };
    // About as many rows as a view shows at once.
    static constexpr int kRowsReadTogether = 40;
    const ShownRow& shownRow(int row) const;

    CaptureStore& store_;
    CaptureList list_;
    QStringList captions_;
    ShownRows shown_;
    bool scheduled_ = false;
    // Rows read from the store, from row readFirst_ on, until the next batch.
    mutable int readFirst_ = 0;
    mutable std::vector<ShownRow> read_;
    // The texts last read of each row read, so a row the store has dropped (replaced, or the
    // oldest of a full list) still shows them until the batch that removes it is applied.
    mutable std::unordered_map<RowId, ShownRow> lastRead_;
};
