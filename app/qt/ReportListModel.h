// A table model over a CReportList. The list tells the model about resets
// before and after; rows added at the top are told after the fact, one by one,
// and the model announces them to its views in one batch when the event loop
// next runs (or when FlushPendingRows is called). Until then the model keeps
// showing the rows it has announced: with n announced rows, shown row r is
// the row stored at adding index n-1-r, which rows added later do not move.
#pragma once

#include <QAbstractTableModel>
#include <string_view>

#include "app/ReportSort.h"
#include "services/ReportList.h"

namespace kestrane::qt {

class CReportListModel : public QAbstractTableModel, private IReportListObserver {
    Q_OBJECT

  public:
    explicit CReportListModel(CReportList& list, QObject* parent = nullptr);
    ~CReportListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Announces the rows added since the last announcement, in one insertion.
    void FlushPendingRows();
    // Converts a row of this model to a row of the list as it stands now.
    int ListRow(int modelRow) const;
    // The text of a cell of a row of this model; empty for a cell it does not have.
    std::string_view CellText(int modelRow, int column) const;
    // The cells of a column by row of this model as it is now, for reading on
    // another thread: it reads the list alone, which must not change meanwhile.
    SortCellAt ColumnCells(int column) const;
    CReportList& List() { return m_list; }

  signals:
    // After every reset: the list's columns (and their widths) may have changed.
    void ColumnsChanged();
    // Before a row is added to the list (before the list changes, unlike rowsAboutToBeInserted).
    void ListAboutToGrow();

  private:
    void BeforeReset() override;
    void AfterReset() override;
    void BeforeRowAdded() override { emit ListAboutToGrow(); }
    void RowsInsertedAtTop() override;
    // The row's index in adding order; false when the view does not show it yet.
    bool StoreIndexOf(int modelRow, std::size_t& index) const;

    CReportList& m_list;
    int m_announced = 0;
    bool m_flushQueued = false;
};

}  // namespace kestrane::qt
