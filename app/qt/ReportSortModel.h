// The shown order of a report list: a proxy over CReportListModel that sorts
// by one column when asked (numbers as numbers, the status column with "Error"
// first, equal cells in the list's own order, all of it reversed for a
// descending sort) and otherwise shows the list's order. The list itself
// never changes order; the view maps its rows back.
//
// A long list is sorted beside the window (CBackgroundSort): the rows keep
// their order until the sort is done, and the window answers meanwhile. The
// order is kept as one array of rows and, for mapping back, one of places.
// The list only grows at the top and is reset: a sort under way is stopped
// before either, and started again after rows were added. Rows added to a
// sorted list take their sorted places.
#pragma once

#include <QAbstractProxyModel>
#include <cstdint>
#include <vector>

#include "app/BackgroundSort.h"

namespace kestrane::qt {

class CReportListModel;

class CReportSortModel : public QAbstractProxyModel {
    Q_OBJECT

  public:
    // Lists of up to this many rows are sorted at once on the window's thread.
    static constexpr int kRowsSortedAtOnce = 10000;

    explicit CReportSortModel(CReportListModel& source, QObject* parent = nullptr);
    ~CReportSortModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    // Sorts by `column`, or shows the list's order for a negative column.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The column last asked for (its sort may still be under way), -1 for none.
    int SortColumn() const { return m_askedColumn; }
    // A sort was asked for and its rows are not shown yet.
    bool IsSorting() const { return m_sorting; }

  signals:
    // A sort beside the window started (true) or ended (false).
    void SortingChanged(bool sorting);

  private:
    void SourceRowsInserted(int first, int last);
    void SourceAboutToBeReset();
    void SourceReset();
    void StartSort();
    void StopSort();
    void SetSorting(bool sorting);
    void Received(std::uint64_t generation, SortedRows sorted);
    // Shows `column` in `order`: from `sorted`, or from the rows shown now
    // when it is null (the same column the other way round).
    void Show(int column, Qt::SortOrder order, SortedRows* sorted);
    // Where a shown row is in m_ascending, and back (the same arithmetic).
    std::size_t AscendingAt(int shownRow) const;
    // Where a source row inserted while sorted goes in m_ascending.
    std::size_t InsertionPlace(std::uint32_t sourceRow) const;

    CReportListModel& m_source;
    // The rows this model has announced.
    int m_shownRows = 0;
    // What is shown: the list's order (-1), or m_column in m_order.
    int m_column = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    std::vector<std::uint32_t> m_ascending;
    // Per source row, its place in m_ascending; rebuilt when rows were added.
    mutable std::vector<std::uint32_t> m_position;
    mutable bool m_positionStale = false;
    // What was asked for last; its sort may be under way.
    int m_askedColumn = -1;
    Qt::SortOrder m_askedOrder = Qt::AscendingOrder;
    // A sort of m_askedColumn runs beside the window.
    bool m_sorting = false;
    QMetaObject::Connection m_growthWatch;
    // Results of sorts that were stopped or superseded are dropped by their generation.
    std::uint64_t m_generation = 0;
    CBackgroundSort m_job;
};

}  // namespace kestrane::qt
