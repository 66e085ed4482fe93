// The order in which a click on a column header sorts the shown rows of a
// report list: numbers as numbers, the status column with "Error" first, other
// texts in natural order (digit runs by their value, letters without case).
// Sorting is the view's alone: the list itself keeps its order.
#pragma once

#include <string_view>

namespace kestrane {

// Negative when `a` sorts before `b`, positive when after, 0 when neither.
// `statusColumn`: the cells are status texts, and "Error" comes first.
int CompareForSort(std::string_view a, std::string_view b, bool statusColumn);

}  // namespace kestrane
