// How wide the window draws the columns of its lists: each column a fraction
// of a base width, the list's client width less a few pixels for some lists.
// The analyses give the titles; the widths are the window's.
#pragma once

#include <string>
#include <vector>

#include "analyses/Analysis.h"

namespace kestrane {

// A column: its title and its width as a fraction of the base width.
struct ColumnSpec {
    std::string title;
    int numerator = 1;
    int denominator = 1;
};

// The columns of an analysis's list in the view mode, with their widths.
std::vector<ColumnSpec> ListColumns(const analyses::AnalysisInfo& info, bool expert);
// The list's client width less this many pixels is the base of its widths.
int WidthReduction(const analyses::AnalysisInfo& info);
// The columns of the filter restore's list in the view mode.
std::vector<ColumnSpec> CategoryStateColumns(bool expert);

}  // namespace kestrane
