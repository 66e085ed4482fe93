// The order in which a click on a column header sorts the shown rows of a
// report list: numbers as numbers, the status column with "Error" first, other
// texts in natural order (digit runs by their value, letters without case).
// Sorting is the view's alone: the list itself keeps its order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kestrane {

// Negative when `a` sorts before `b`, positive when after, 0 when neither.
// `statusColumn`: the cells are status texts, and "Error" comes first.
int CompareForSort(std::string_view a, std::string_view b, bool statusColumn);

// The cell of a row, by the row's place in the list (0 is the top).
using SortCellAt = std::function<std::string_view(std::size_t row)>;

// Puts `count` rows in the order of their cells (CompareForSort), equal cells
// in the list's order, and gives the rows in that order in `ascending`. Each
// cell is read once; `cellAt` is called on the calling thread only.
// Looks at `stop` every few thousand rows and returns false, with `ascending`
// empty, as soon as it is set.
bool SortRows(std::size_t count, const SortCellAt& cellAt, bool statusColumn, const std::atomic<bool>& stop,
              std::vector<std::uint32_t>& ascending);

}  // namespace kestrane
