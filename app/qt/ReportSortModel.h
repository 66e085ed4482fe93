// The shown order of a report list: a proxy over CReportListModel that sorts
// by one column when asked (numbers as numbers, the status column with "Error"
// first, equal cells in the list's own order, all of it reversed for a
// descending sort) and otherwise shows the list's order.
// The list itself never changes order; the view maps its rows back.
#pragma once

#include <QSortFilterProxyModel>

namespace kestrane::qt {

class CReportListModel;

class CReportSortModel : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit CReportSortModel(CReportListModel& source, QObject* parent = nullptr);

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    CReportListModel& m_source;
};

}  // namespace kestrane::qt
