#include "services/ReportList.h"

#include <cstdint>
#include <cstring>

namespace kestrane {
namespace {

// A packed row holds each cell as its length in four bytes, then its bytes.
using CellLength = std::uint32_t;

std::size_t PackedSize(std::string_view cell) { return sizeof(CellLength) + cell.size(); }

void AppendCell(std::string& packed, std::string_view cell) {
    const auto length = static_cast<CellLength>(cell.size());
    packed.append(reinterpret_cast<const char*>(&length), sizeof length);
    packed.append(cell);
}

// `first` (when there is one), then `cells`.
std::string Pack(const std::string_view* first, const std::vector<std::string>& cells) {
    std::size_t size = first != nullptr ? PackedSize(*first) : 0;
    for (const std::string& cell : cells) size += PackedSize(cell);
    std::string packed;
    packed.reserve(size);
    if (first != nullptr) AppendCell(packed, *first);
    for (const std::string& cell : cells) AppendCell(packed, cell);
    return packed;
}

// Cell `column` of a packed row; empty when the row has fewer cells.
std::string_view PackedCell(std::string_view packed, int column) {
    for (int index = 0; packed.size() >= sizeof(CellLength); ++index) {
        CellLength length = 0;
        std::memcpy(&length, packed.data(), sizeof length);
        packed.remove_prefix(sizeof length);
        if (index == column) return packed.substr(0, length);
        packed.remove_prefix(length);
    }
    return {};
}

}  // namespace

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

void CReportList::InsertTop(const ReportRow& row) {
    Store({Pack(nullptr, row.cells), row.icon},
          row.cells.empty() ? std::string_view() : std::string_view(row.cells.front()));
}

void CReportList::InsertTop(std::string_view status, const std::vector<std::string>& cells, int icon) {
    Store({Pack(&status, cells), icon}, status);
}

void CReportList::Store(StoredRow row, std::string_view status) {
    if (status == kErrorStatus) ++m_errorRows;
    m_rows.push_back(std::move(row));
    if (m_observer) m_observer->RowsInsertedAtTop();
}

std::string_view CReportList::Cell(int displayRow, int column) const {
    if (displayRow < 0 || displayRow >= RowCount() || column < 0) return {};
    return PackedCell(m_rows[StoreIndex(displayRow)].cells, column);
}

std::string_view CReportList::CellInAddingOrder(std::size_t index, int column) const {
    if (index >= m_rows.size() || column < 0) return {};
    return PackedCell(m_rows[index].cells, column);
}

int CReportList::AddIcon(IconId icon) {
    m_icons.push_back(icon);
    return static_cast<int>(m_icons.size()) - 1;
}

void CReportList::RemoveAllIcons() { m_icons.clear(); }

IconId CReportList::RowIcon(int displayRow) const {
    const int index = m_rows[StoreIndex(displayRow)].icon;
    if (index < 0 || index >= static_cast<int>(m_icons.size())) return IconId::Globe;
    return m_icons[index];
}

}  // namespace kestrane
