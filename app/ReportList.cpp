/*
 * Holds a list's columns, rows and icons and tells an optional observer when columns or rows
 * change. Column changes and clearing are bracketed by two observer calls; an inserted row is
 * announced once, after it is stored. Icon changes are not announced.
 */
#include "app/ReportList.h"

namespace kestrane {

template <typename Change>
void CReportList::Reset(Change change) {
    if (m_observer) m_observer->BeforeReset();
    change();
    if (m_observer) m_observer->AfterReset();
}

void CReportList::DeleteAllColumns() {
    Reset([this] { m_columns.clear(); });
}

void CReportList::AddColumn(std::string title, int width) {
    Reset([&] { m_columns.push_back({std::move(title), width}); });
}

void CReportList::DeleteAllRows() {
    Reset([this] {
        m_rows.clear();
        m_errorRows = 0;
    });
}

void CReportList::InsertTop(ReportRow row) {
    // Counted before the move below takes the cells away.
    if (!row.cells.empty() && row.cells.front() == kErrorStatus) ++m_errorRows;
    // The top row is the last element, so earlier rows keep their index.
    m_rows.push_back(std::move(row));
    if (m_observer) m_observer->RowsInsertedAtTop();
}

std::string CReportList::Text(int displayRow, int column) const {
    if (displayRow < 0 || displayRow >= RowCount() || column < 0) return {};
    const auto& cells = RowAt(displayRow).cells;
    return static_cast<std::size_t>(column) < cells.size() ? cells[column] : std::string();
}

int CReportList::AddIcon(IconId icon) {
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

void CReportList::RemoveAllIcons() { m_icons.clear(); }

IconId CReportList::RowIcon(int displayRow) const {
    const int index = RowAt(displayRow).icon;
    // An index of -1, or any index after RemoveAllIcons, gives the globe.
    if (index < 0 || index >= static_cast<int>(m_icons.size())) return IconId::Globe;
    return m_icons[index];
}

}  // namespace kestrane
