// What the result list's find bar matches, and the order it steps through
// the matches in: an "ObjectID" equal to the text, a "Name" holding it in
// either case, the columns found by title wherever they stand, and the shown
// order (sorted or not) walked round from the current row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ListFind.h"
#include "services/ReportList.h"

namespace kestrane::testing {
namespace {

// A list with the given titles; the rows are given top to bottom as shown.
CReportList MakeList(const std::vector<std::string>& titles,
                     const std::vector<std::vector<std::string>>& rows) {
    CReportList list;
    for (const std::string& title : titles) list.AddColumn(title, 10);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) list.InsertTop({*row, -1});
    return list;
}

std::vector<int> MatchingRows(const CReportList& list, const std::string& text) {
    const CListFind find(list, text);
    std::vector<int> rows;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (find.Matches(row)) rows.push_back(row);
    }
    return rows;
}

struct MatchCase {
    const char* what;
    std::vector<std::string> titles;
    std::string text;
    std::vector<int> rows;
};

TEST(ListFind, MatchesTheIdExactlyAndANameBySubstring) {
    const std::vector<std::vector<std::string>> rows = {
        {"Error", "1200", "Directory", "Sales 12"},    // 0
        {"Ok", "120", "Directory", "Marketing"},       // 1
        {"Ok", "12", "Type", "sales archive"},         // 2
        {"Error", "4711", "Directory", "SALES/East"},  // 3
        {"Ok", "9", "Directory", ""},                  // 4
    };
    const std::vector<std::string> standard = {"Status", "ObjectID", "Type", "Name"};
    const std::vector<MatchCase> cases = {
        {"an ID matches its own row only, not longer IDs that begin with it", standard, "12", {0, 2}},
        {"an ID that is no row's and in no name", standard, "13", {}},
        {"a name by substring, letters in either case", standard, "sales", {0, 2, 3}},
        {"a substring in the middle and at the end", standard, "east", {3}},
        {"blanks around the text are not looked for", standard, "  4711\t", {3}},
        {"the text equal to a whole name", standard, "Marketing", {1}},
        {"a longer text than any name", standard, "Marketing and more", {}},
        {"an ID is never matched by substring", standard, "471", {}},
        {"the status and type columns are not searched", standard, "Directory", {}},
        {"nothing to look for matches nothing", standard, "   ", {}},
        {"a list without an ID or a name column matches nothing",
         {"Status", "Table", "Column", "Value"},
         "12",
         {}},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(MatchingRows(MakeList(c.titles, rows), c.text), c.rows) << c.what;
    // The same columns in another order: found by title, not by place.
    const std::vector<std::string> moved = {"Name", "Status", "Type", "ObjectID"};
    std::vector<std::vector<std::string>> movedRows;
    for (const auto& row : rows) movedRows.push_back({row[3], row[0], row[2], row[1]});
    const CReportList movedList = MakeList(moved, movedRows);
    EXPECT_EQ(MatchingRows(movedList, "4711"), std::vector<int>({3}));
    EXPECT_EQ(MatchingRows(movedList, "ARCHIVE"), std::vector<int>({2}));
}

struct StepCase {
    const char* what;
    int from;
    bool forward;
    bool fromIncluded;
    int expected;
};

TEST(ListFind, StepsThroughTheShownOrderAndGoesRoundAtTheEnds) {
    // Rows 1, 3 and 4 of the list match "a".
    const CReportList list = MakeList({"Status", "ObjectID", "Name"}, {{"Ok", "1", "x"},
                                                                       {"Ok", "2", "a1"},
                                                                       {"Ok", "3", "y"},
                                                                       {"Ok", "4", "a3"},
                                                                       {"Ok", "5", "a4"},
                                                                       {"Ok", "6", "z"}});
    const CListFind find(list, "a");
    // The list shown in its own order, and sorted so that shown row r is list row order[r].
    const auto own = [](int shown) { return shown; };
    const std::vector<int> order = {5, 4, 0, 1, 3, 2};
    const auto sorted = [&order](int shown) { return order[static_cast<std::size_t>(shown)]; };

    const std::vector<StepCase> ownCases = {
        {"forward from before the first row", -1, true, false, 1},
        {"backward from before the first row starts at the last", -1, false, false, 4},
        {"forward from a match to the next", 1, true, false, 3},
        {"forward from the last match goes round", 4, true, false, 1},
        {"backward from the first match goes round", 1, false, false, 4},
        {"from a row that is no match", 2, true, false, 3},
        {"the current row first when the text changed", 3, true, true, 3},
        {"the current row no match: on to the next", 0, true, true, 1},
        {"a row beyond the list counts as none", 99, true, false, 1},
    };
    for (const StepCase& c : ownCases)
        EXPECT_EQ(find.Next(c.from, c.forward, c.fromIncluded, list.RowCount(), own), c.expected) << c.what;

    // Sorted: the matches are shown at rows 1 (list 4), 3 (list 1) and 4 (list 3).
    const std::vector<StepCase> sortedCases = {
        {"sorted, forward from the top", -1, true, false, 1},
        {"sorted, forward from row 1", 1, true, false, 3},
        {"sorted, forward from row 4 goes round", 4, true, false, 1},
        {"sorted, backward from row 3", 3, false, false, 1},
    };
    for (const StepCase& c : sortedCases)
        EXPECT_EQ(find.Next(c.from, c.forward, c.fromIncluded, list.RowCount(), sorted), c.expected)
            << c.what;

    // The only match is found again from itself, both ways.
    const CListFind only(list, "a3");
    EXPECT_EQ(only.Next(3, true, false, list.RowCount(), own), 3);
    EXPECT_EQ(only.Next(3, false, false, list.RowCount(), own), 3);
    // No match, and an empty list.
    EXPECT_EQ(CListFind(list, "nothing").Next(0, true, false, list.RowCount(), own), -1);
    const CReportList empty = MakeList({"Status", "ObjectID", "Name"}, {});
    EXPECT_EQ(CListFind(empty, "a").Next(-1, true, false, 0, own), -1);
}

}  // namespace
}  // namespace kestrane::testing
