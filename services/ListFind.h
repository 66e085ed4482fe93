// What the result list's find bar looks for: a row whose "ObjectID" is the
// text typed, exactly, or whose "Name" holds it, letters in either case. The
// columns are found by their titles, so a list without a "Name" (the
// ObjectID lists) is searched by its IDs alone. The text is taken without
// the blanks around it.
//
// Next walks the rows in the order the list shows them, which only the view
// knows: it is given how many rows are shown and how to turn a shown row
// into a row of the list. A million rows take a few tens of milliseconds.
#pragma once

#include <string>
#include <string_view>

#include "services/ReportList.h"

namespace kestrane {

class CListFind {
  public:
    CListFind(const CReportList& list, std::string_view text);

    // False when there is nothing to look for: no text, or neither column.
    bool Searches() const { return !m_text.empty() && (m_idColumn >= 0 || m_nameColumn >= 0); }
    // Row `listRow` of the list, counted from the top as it is stored.
    bool Matches(int listRow) const;

    // The shown row that matches next after `from` (before it when not
    // `forward`), going round past the end once; `from` itself is tried last,
    // or first when `fromIncluded` (the text changed under a selected row).
    // `from` -1 starts before the first row. -1 when no row matches.
    template <typename ListRowOf>
    int Next(int from, bool forward, bool fromIncluded, int shownCount, ListRowOf listRowOf) const {
        if (!Searches() || shownCount <= 0) return -1;
        if (from < 0 || from >= shownCount) {
            from = forward ? shownCount - 1 : 0;
            fromIncluded = false;
            // Going forward from "before the first row" starts at row 0,
            // which is where stepping once from the last row arrives.
        }
        if (fromIncluded && Matches(listRowOf(from))) return from;
        const int step = forward ? 1 : -1;
        int row = from;
        for (int tried = 0; tried < shownCount; ++tried) {
            row += step;
            if (row >= shownCount) row = 0;
            if (row < 0) row = shownCount - 1;
            if (Matches(listRowOf(row))) return row;
        }
        return -1;
    }

  private:
    bool NameHolds(std::string_view name) const;

    const CReportList& m_list;
    std::string m_text;
    // The text in lower case, for the names.
    std::string m_folded;
    int m_idColumn = -1;
    int m_nameColumn = -1;
};

}  // namespace kestrane
