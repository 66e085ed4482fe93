/*
 * Feeds Qt views from a CReportList that it observes and does not own. All row arithmetic rests on
 * m_announced, the number of rows the views have been told about, which may lag behind the list's
 * RowCount. Additions only queue a flush; FlushPendingRows or a reset brings the two numbers level
 * again.
 */
#include "app/qt/ReportListModel.h"

#include <QTimer>

#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"

namespace kestrane::qt {

// Rows already in the list count as announced, since a view attached later reads them through
// rowCount.
CReportListModel::CReportListModel(CReportList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_announced(list.RowCount()) {
    m_list.SetObserver(this);
}

CReportListModel::~CReportListModel() { m_list.SetObserver(nullptr); }

int CReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_announced; }

int CReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_list.ColumnCount();
}

bool CReportListModel::StoreIndexOf(int modelRow, std::size_t& index) const {
    if (modelRow < 0 || modelRow >= m_announced) return false;
    // With 5 rows announced, row 0 is adding index 4 and row 4 is index 0.
    index = static_cast<std::size_t>(m_announced - 1 - modelRow);
    return index < static_cast<std::size_t>(m_list.RowCount());
}

QVariant CReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    std::size_t row = 0;
    if (!StoreIndexOf(index.row(), row)) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        // The status is read out as its text, never left to the icon.
        case Qt::AccessibleTextRole:
            return ToQ(m_list.CellInAddingOrder(row, column));
        case Qt::DecorationRole: {
            // A list without an icon list (the role list) draws no icons.
            const int iconIndex = m_list.IconIndexInAddingOrder(row);
            if (column != 0 || iconIndex < 0) return {};
            const auto& icons = m_list.Icons();
            // An index past the end of the icon list falls back to the globe.
            const IconId icon = iconIndex < static_cast<int>(icons.size()) ? icons[iconIndex] : IconId::Globe;
            return IconFor(icon);
        }
        default:
            return {};
    }
}

QVariant CReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= m_list.ColumnCount()) return {};
    return ToQ(m_list.Columns()[section].title);
}

std::string_view CReportListModel::CellText(int modelRow, int column) const {
    std::size_t row = 0;
    if (!StoreIndexOf(modelRow, row)) return {};
    return m_list.CellInAddingOrder(row, column);
}

SortCellAt CReportListModel::ColumnCells(int column) const {
    // The count is captured by value, so a later flush does not shift the numbering. There is no
    // range check here: row must be below that count, or the subtraction wraps.
    return [&list = m_list, announced = static_cast<std::size_t>(m_announced), column](std::size_t row) {
        return list.CellInAddingOrder(announced - 1 - row, column);
    };
}

// With 5 rows announced and 7 in the list, model row 0 is list row 2.
int CReportListModel::ListRow(int modelRow) const { return modelRow + (m_list.RowCount() - m_announced); }

void CReportListModel::FlushPendingRows() {
    // Cleared before the early return, so that the next added row can queue a flush again; a timer
    // still pending then finds nothing new or announces what has come since.
    m_flushQueued = false;
    const int total = m_list.RowCount();
    if (total <= m_announced) return;
    beginInsertRows(QModelIndex(), 0, total - m_announced - 1);
    // Going from 5 to 7 rows inserts 0 to 1; the count has to change between begin and end,
    // because rowCount returns it.
    m_announced = total;
    endInsertRows();
}

void CReportListModel::BeforeReset() { beginResetModel(); }

void CReportListModel::AfterReset() {
    // Set before endResetModel, which makes the views read rowCount again.
    m_announced = m_list.RowCount();
    endResetModel();
    emit ColumnsChanged();
}

void CReportListModel::RowsInsertedAtTop() {
    if (m_flushQueued) return;
    m_flushQueued = true;
    // A thousand rows added before the event loop runs share this one timer.
    QTimer::singleShot(0, this, &CReportListModel::FlushPendingRows);
}

}  // namespace kestrane::qt
