// The compact rows under the result list: every cell reads back as it was
// given whatever its length and however many different statuses there are,
// and the list's icons, error count and shown order come out as they went in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ReportList.h"
#include "services/RowStore.h"

namespace kestrane::testing {
namespace {

using Row = std::vector<std::string>;

TEST(RowStore, EveryCellReadsBackAsGiven) {
    // Statuses beyond the store's few kept aside (the role list's IDs), a cell
    // of 200 bytes (a two-byte length), one larger than a block of the arena,
    // empty cells, and a row without cells.
    std::vector<Row> rows = {{"Error", "1", "Directory", "a"},
                             {"Ok", "", "Type", ""},
                             {},
                             {""},
                             {"Ok", std::string(200, 'x'), "after"},
                             {"Ok", std::string(3 << 20, 'y'), "z"}};
    for (int id = 0; id < 40; ++id)
        rows.push_back({std::to_string(1100 + id), "/Roles/" + std::to_string(id)});
    // A column of IDs long enough to be no longer looked up, then one of its
    // first texts again.
    for (int id = 0; id < 3000; ++id) rows.push_back({"Ok", std::to_string(id), "Directory"});
    rows.push_back({"Ok", "0", "Directory"});
    rows.push_back({"Error", "2", "Directory", "b"});

    RowStore store;
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) store.Append(row);
        ASSERT_EQ(store.Size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(store.Cells(r), rows[r]) << "row " << r;
            EXPECT_EQ(store.CellCount(r), static_cast<int>(rows[r].size())) << "row " << r;
            EXPECT_EQ(store.Cell(r, static_cast<int>(rows[r].size())), "") << "a cell the row does not have";
            EXPECT_EQ(store.Cell(r, -1), "");
        }
        EXPECT_EQ(store.Cell(rows.size(), 0), "") << "a row the store does not have";
        // Cleared, the store starts again from nothing.
        store.Clear();
        EXPECT_EQ(store.Size(), 0u);
    }

    // The status given apart from the other cells is the same row.
    store.Append("Error", Row{"3", "Directory"});
    EXPECT_EQ(store.Cells(0), (Row{"Error", "3", "Directory"}));
}

TEST(ReportList, ShowsTheLastRowOnTopWithItsIconAndCountsItsErrors) {
    CReportList list;
    list.AddColumn("Status", 10);
    list.AddColumn("Name", 10);
    // The window's way: one icon per row, the row given its own index.
    for (const char* status : {"Ok", "Error", "Accepted", "Error"}) {
        const int icon = list.AddIcon(std::string(status) == "Error" ? IconId::Error : IconId::Globe);
        list.InsertTop(status, {std::string(status) + " row"}, icon);
    }
    // Another list's ways: no icon, and an icon index shared by rows.
    list.InsertTop({{"1166", "/Roles/1166"}, -1});
    list.InsertTop({{"Error", "shared"}, 1});
    list.InsertTop({{"Ok", "unknown icon"}, 99});

    struct Shown {
        const char* status;
        const char* name;
        IconId icon;
        int iconIndex;
    };
    const std::vector<Shown> shown = {
        {"Ok", "unknown icon", IconId::Globe, 99},
        {"Error", "shared", IconId::Error, 1},
        {"1166", "/Roles/1166", IconId::Globe, -1},
        {"Error", "Error row", IconId::Error, 3},
        {"Accepted", "Accepted row", IconId::Globe, 2},
        {"Error", "Error row", IconId::Error, 1},
        {"Ok", "Ok row", IconId::Globe, 0},
    };
    ASSERT_EQ(list.RowCount(), static_cast<int>(shown.size()));
    for (int r = 0; r < list.RowCount(); ++r) {
        const Shown& expected = shown[static_cast<std::size_t>(r)];
        EXPECT_EQ(list.Text(r, 0), expected.status) << "row " << r;
        EXPECT_EQ(list.Cell(r, 1), expected.name) << "row " << r;
        EXPECT_EQ(list.RowIcon(r), expected.icon) << "row " << r;
        EXPECT_EQ(list.IconIndexInAddingOrder(shown.size() - 1 - static_cast<std::size_t>(r)),
                  expected.iconIndex)
            << "row " << r;
    }
    EXPECT_EQ(list.ErrorRowCount(), 3);
    EXPECT_EQ(list.Cell(list.RowCount(), 0), "");

    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.ErrorRowCount(), 0);
    EXPECT_EQ(list.ColumnCount(), 2) << "the columns stay";
    list.InsertTop("Error", {"again"}, 0);
    EXPECT_EQ(list.Text(0, 1), "again");
    EXPECT_EQ(list.RowIcon(0), IconId::Globe) << "icon 0 is the first row's, Ok";
    EXPECT_EQ(list.ErrorRowCount(), 1);
}

}  // namespace
}  // namespace kestrane::testing
