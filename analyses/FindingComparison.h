// The findings of one analysis before and after a repair, row by row: which
// errors the repair fixes, which consistent objects it breaks, which errors it
// leaves, which rows appear or disappear. A row is its object: the ObjectID
// cell and the Type cell (the first two cells of every list analysis), as one
// ID may name a category and a set of the same number in different lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"

namespace kestrane::analyses {

enum class RowChange {
    Fixed,        // "Error" before, not "Error" after
    Broken,       // not "Error" before, "Error" after
    StillWrong,   // "Error" before and after
    Appeared,     // only after
    Disappeared,  // only before
    Unchanged,    // neither "Error", same cells (never listed)
};

// One object whose row changed, or which is still wrong.
struct ChangedRow {
    RowChange change;
    std::optional<Finding> before;
    std::optional<Finding> after;
};

struct FindingComparison {
    int errorsBefore = 0;
    int errorsAfter = 0;
    int fixed = 0;
    int broken = 0;
    int stillWrong = 0;
    int appeared = 0;
    int disappeared = 0;
    // Rows that changed in status or cells, and every row still "Error", top
    // to bottom as the list after the repair shows them (the last finding on
    // top); rows that disappeared at the end, as the list before showed them.
    std::vector<ChangedRow> rows;

    // The repair leaves at least one error fixed and breaks nothing: no row
    // turned to "Error" and no "Error" row appeared.
    bool Better() const;
};

// Compares two runs of the same analysis in the same mode.
FindingComparison CompareFindings(const std::vector<Finding>& before, const std::vector<Finding>& after);

// "Fixes 12 of 12 errors, breaks 0, 0 still wrong", then the rows that
// appeared or disappeared when there are any.
std::string CountsLine(const FindingComparison& comparison);

// The word for a change in lists and in the command line's output.
const char* RowChangeName(RowChange change);

}  // namespace kestrane::analyses
