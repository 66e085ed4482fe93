#include "app/qt/ReportSortModel.h"

#include "app/ReportSort.h"
#include "app/qt/ReportListModel.h"

namespace kestrane::qt {

CReportSortModel::CReportSortModel(CReportListModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(&source);
}

bool CReportSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    // Column 0 is the status column of the result list and the filter list
    // (the role list has IDs there, which "Error" first does not disturb).
    const int order = CompareForSort(m_source.CellText(left.row(), column),
                                     m_source.CellText(right.row(), column), column == 0);
    // Equal cells keep the list's order (a descending sort reverses it, as it
    // reverses everything), whatever order was shown before.
    return order != 0 ? order < 0 : left.row() < right.row();
}

}  // namespace kestrane::qt
