/*
 * Keeps rows in adding order and turns a shown row into its stored index on each read. Both
 * InsertTop overloads append the cells to the row store, then Stored files the icon and error
 * count under the same index, so they stay in step. Column changes and clearing rows run inside
 * Reset, between the observer's two calls; changes to the icon list notify nobody.
 */
#include "services/ReportList.h"

#include <algorithm>
#include <span>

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
        m_rows.Clear();
        std::vector<std::uint8_t>().swap(m_iconCodes);
        // These go with the rows: adding indices start again at 0, and leftovers would break the
        // rising order the icon lookup needs.
        std::vector<std::pair<std::size_t, int>>().swap(m_otherIcons);
        m_errorRows = 0;
    });
}

void CReportList::InsertTop(const ReportRow& row) {
    if (m_observer) m_observer->BeforeRowAdded();
    m_rows.Append(std::span<const std::string>(row.cells));
    Stored(row.icon);
}

void CReportList::InsertTop(std::string_view status, const std::vector<std::string>& cells, int icon) {
    if (m_observer) m_observer->BeforeRowAdded();
    m_rows.Append(status, cells);
    Stored(icon);
}

void CReportList::Stored(int icon) {
    const std::size_t index = m_rows.Size() - 1;
    if (m_rows.Cell(index, 0) == kErrorStatus) ++m_errorRows;
    // The fourth row added (index 3) with icon 3 takes just a byte; with icon 0 it also gets the
    // entry (3, 0).
    if (icon == -1) {
        m_iconCodes.push_back(kNoIcon);
    } else if (icon >= 0 && static_cast<std::size_t>(icon) == index) {
        m_iconCodes.push_back(kOwnIcon);
    } else {
        m_iconCodes.push_back(kOtherIcon);
        m_otherIcons.emplace_back(index, icon);
    }
    if (m_observer) m_observer->RowsInsertedAtTop();
}

std::string_view CReportList::Cell(int displayRow, int column) const {
    // Checked before StoreIndex, which subtracts unsigned: of 5 rows, shown row 0 is index 4, but
    // 5 would wrap round.
    if (displayRow < 0 || displayRow >= RowCount() || column < 0) return {};
    return m_rows.Cell(StoreIndex(displayRow), column);
}

std::string_view CReportList::CellInAddingOrder(std::size_t index, int column) const {
    return m_rows.Cell(index, column);
}

int CReportList::IconIndexInAddingOrder(std::size_t index) const {
    switch (m_iconCodes[index]) {
        case kNoIcon:
            return -1;
        case kOwnIcon:
            return static_cast<int>(index);
        default:
            break;
    }
    // Entries were added by rising index, so a binary search works; kOtherIcon means there is one.
    const auto other = std::lower_bound(m_otherIcons.begin(), m_otherIcons.end(), index,
                                        [](const auto& entry, std::size_t at) { return entry.first < at; });
    return other->second;
}

int CReportList::AddIcon(IconId icon) {
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

void CReportList::RemoveAllIcons() { std::vector<IconId>().swap(m_icons); }

IconId CReportList::RowIcon(int displayRow) const {
    const int index = IconIndexInAddingOrder(StoreIndex(displayRow));
    if (index < 0 || index >= static_cast<int>(m_icons.size())) return IconId::Globe;
    return m_icons[index];
}

}  // namespace kestrane
