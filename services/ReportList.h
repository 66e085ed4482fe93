// The data of a report-style list view: columns, rows with a status icon, and
// the list's small-icon list. Rows are always inserted at the top; they are
// stored in adding order and presented reversed, so inserting is O(1) however
// long the list grows. The cells are kept in a RowStore (no allocation per row)
// and a row's icon as a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/RowStore.h"

namespace kestrane {

// The status text that marks an error row.
inline constexpr const char* kErrorStatus = "Error";

// Icon resources of the program.
// NewError: an "Error" row that the previous run of its analysis on the same
// database did not have (the run history's "New" marker).
enum class IconId : std::uint8_t {
    Application = 128,
    Error = 139,
    Globe = 140,
    Missed = 141,
    NewError = 142
};

struct ReportColumn {
    std::string title;
    int width = 0;  // pixels
};

// A row as it is inserted.
struct ReportRow {
    std::vector<std::string> cells;  // cell 0 is the status text
    int icon = -1;                   // index into the icon list
};

// Told about changes, so a view can redraw. Resets are announced before and
// after; rows added at the top are announced after the fact, and a view may
// coalesce them (the rows it already shows keep their adding-order indices).
// BeforeRowAdded comes before each row is stored, for a view that reads the
// list's rows from another thread and has to stop first.
class IReportListObserver {
  public:
    virtual ~IReportListObserver() = default;
    virtual void BeforeReset() = 0;
    virtual void AfterReset() = 0;
    virtual void BeforeRowAdded() = 0;
    virtual void RowsInsertedAtTop() = 0;
};

class CReportList {
  public:
    void SetObserver(IReportListObserver* observer) { m_observer = observer; }

    // Columns.
    void DeleteAllColumns();
    void AddColumn(std::string title, int width);
    const std::vector<ReportColumn>& Columns() const { return m_columns; }
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }

    // Rows, counted from the top of the list as it is shown.
    void DeleteAllRows();
    void InsertTop(const ReportRow& row);
    // The same, the row given as its status and the cells after it.
    void InsertTop(std::string_view status, const std::vector<std::string>& cells, int icon);
    int RowCount() const { return static_cast<int>(m_rows.Size()); }
    // The text of a cell as shown; empty for a cell the row does not have.
    std::string Text(int displayRow, int column) const { return std::string(Cell(displayRow, column)); }
    // The same without a copy; valid until the list changes.
    std::string_view Cell(int displayRow, int column) const;
    // Rows in adding order: index 0 is the first row added, the bottom row.
    std::string_view CellInAddingOrder(std::size_t index, int column) const;
    int IconIndexInAddingOrder(std::size_t index) const;
    // Rows whose status (cell 0) is "Error", kept as rows come and go.
    int ErrorRowCount() const { return m_errorRows; }

    // The small-icon list.
    int AddIcon(IconId icon);
    void RemoveAllIcons();
    const std::vector<IconId>& Icons() const { return m_icons; }
    // The icon drawn for a shown row (Globe when the row's index is not in the icon list).
    IconId RowIcon(int displayRow) const;

  private:
    // A row's icon index as a byte: the windows add one icon per row and give
    // the row the index of its own (kOwnIcon); a list without icons gives
    // none (kNoIcon); any other index is kept aside, by adding index.
    enum IconCode : std::uint8_t { kNoIcon, kOwnIcon, kOtherIcon };

    std::size_t StoreIndex(int displayRow) const {
        return m_rows.Size() - 1 - static_cast<std::size_t>(displayRow);
    }
    void Stored(int icon);
    template <typename Change>
    void Reset(Change change);

    IReportListObserver* m_observer = nullptr;
    std::vector<ReportColumn> m_columns;
    RowStore m_rows;
    std::vector<std::uint8_t> m_iconCodes;
    std::vector<std::pair<std::size_t, int>> m_otherIcons;  // in adding order
    int m_errorRows = 0;
    std::vector<IconId> m_icons;
};

}  // namespace kestrane
