// The category/protocol filter analysis against small fixtures on the real
// server: the balance, the theory text, the disposition counts, the missed
// items, the frame and the order of the rows.
#include "FiltersFixture.h"

namespace kestrane::filters_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Categories 10 to 13 (12 a child of 10), dispositions 40 to 42, and one
// category set per case; references as the objects imply, then damaged.
constexpr const char* kEdgeCaseSets = R"sql(
select kx.category(10), kx.category(11), kx.category(12, 10), kx.category(13);
select kx.category_disposition(40), kx.category_disposition(41), kx.category_disposition(42);
select kx.protocol(500), kx.protocol(501), kx.protocol_disposition(60);
select kx.category_set(301, '');                          -- empty, no default, no references
select kx.category_set(302, '10,40,11,41,12,40', 40);     -- consistent; default also used in Entries
select kx.category_set(303, '10,40,11,41,12,40', 40);     -- the default's stored count one short
select kx.category_set(304, '10,41', 42);                 -- default without a stored reference
select kx.category_set(305, '10,40,11,40');               -- a member's reference missing
select kx.category_set(306, '', 40);                      -- empty Entries, the default stored
select kx.protocol_set(600, '500,60', 60);
select kx.protocol_set(601, '', 0);
select kx.sync_references();
update "References" set "Count" = "Count" - 1 where "Src" = 303 and "Dst" = 40;
delete from "References" where "Src" = 304 and "Dst" = 42;
delete from "References" where "Src" = 305 and "Dst" = 10;
)sql";

enum Expert {
    kStatus = 0,
    kId = 1,
    kType = 2,
    kPath = 3,
    kName = 4,
    kDefault = 5,
    kTheory = 6,
    kFact = 7,
    kBalance = 8,
    kDispErrors = 9,
    kMiss = 10
};

TEST_F(FiltersTest, EverySetShowsItsBalanceDispositionErrorsAndMissedItems) {
    policy.Exec(kEdgeCaseSets);
    Connect();
    ExpertMode();
    Analyze();

    struct Case {
        const char* set;
        const char* status;
        const char* theory;
        const char* fact;
        const char* balance;
        const char* dispositionErrors;
        const char* miss;
    };
    const Case cases[] = {
        {"301", "Ok", "0", "0", "0", "0", "Missed [ 4 ] Categories"},
        // Stored count 3 = two uses + 1 for the default: consistent.
        {"302", "Ok", "6 + 3 - 2", "7", "0", "0", "Missed [ 1 ] Categories"},
        // One short: the balance cannot see it, the disposition count does.
        {"303", "Error", "6 + 2 - 2", "6", "0", "1", "Missed [ 1 ] Categories"},
        {"304", "Ok", "2 + 0", "2", "0", "0", "Missed [ 3 ] Categories"},
        // A balance other than 0 leaves the disposition count unchecked.
        {"305", "Error", "4", "3", "1", "0", "Missed [ 2 ] Categories"},
        // The member list is empty: the non-member statement cannot be formed
        // and counts as failed, with no disposition to count against it.
        {"306", "Ok", "0 + 1 - 0", "1", "0", "0", "Missed [ 4 ] Categories"},
        {"600", "Ok", "2 + 2 - 1", "3", "0", "0", "Missed [ 1 ] Protocols"},
        {"601", "Ok", "0", "0", "0", "0", "Missed [ 2 ] Protocols"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Row row = SetRow(c.set);
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[kStatus], c.status);
        EXPECT_EQ(row[kTheory], c.theory);
        EXPECT_EQ(row[kFact], c.fact);
        EXPECT_EQ(row[kBalance], c.balance);
        EXPECT_EQ(row[kDispErrors], c.dispositionErrors);
        EXPECT_EQ(row[kMiss], c.miss);
    }
    // The error icon goes with "Error" only; icon k belongs to the k-th row from the bottom.
    const CReportList& list = Dlg().ResultList();
    for (int r = 0; r < list.RowCount(); ++r) {
        EXPECT_EQ(list.RowIcon(r), list.Text(r, 0) == "Error" ? IconId::Error : IconId::Globe) << "row " << r;
    }

    // Protocol sets stand above category sets, each group in ascending ObjectID order.
    std::vector<std::string> order;
    for (const auto& row : Rows()) order.push_back(row[kId]);
    EXPECT_THAT(order, ElementsAre("600", "601", "301", "302", "303", "304", "305", "306"));
    EXPECT_THAT(Rows().front(),
                ElementsAre("Ok", "600", "Protocol Filter", "/ProtocolSets/600", "en-US,Protocol filter 600",
                            "60", "2 + 2 - 1", "3", "0", "0", "Missed [ 1 ] Protocols"));
    EXPECT_EQ(SetRow("302")[kType], "Category Filter");
    EXPECT_EQ(SetRow("302")[kDefault], "40");
}

TEST_F(FiltersTest, ErrorEntriesOnlyKeepsTheErrorRows) {
    policy.Exec(kEdgeCaseSets);
    Connect();
    ErrorEntriesOnly();
    Analyze();
    // Normal mode: Status, ObjectID, Type, Name, Balance, Disposition Error, Miss Items.
    EXPECT_THAT(Rows(),
                ElementsAre(ElementsAre("Error", "303", "Category Filter", "en-US,Category filter 303", "0",
                                        "1", "Missed [ 1 ] Categories"),
                            ElementsAre("Error", "305", "Category Filter", "en-US,Category filter 305", "1",
                                        "0", "Missed [ 2 ] Categories")));
}

TEST_F(FiltersTest, FrameColumnsAndEndInBothModes) {
    policy.Exec("select kx.category(10), kx.category_disposition(40), kx.category_set(301, '10,40')");
    Connect();
    view.resultListWidth = 1015;  // base width 1000
    Dlg().SetRepairScript("left over\r\n");
    Dlg().PushPanes();

    Analyze();
    EXPECT_THAT(ColumnTitles(Dlg().ResultList()), ElementsAre("Status", "ObjectID", "Type", "Name", "Balance",
                                                              "Disposition Error", "Miss Items"));
    EXPECT_THAT(ColumnWidths(Dlg().ResultList()), ElementsAre(83, 83, 166, 250, 83, 83, 250));
    EXPECT_EQ(Dlg().ListContent(), kFilterListContent);
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kFilters);
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(view.scriptPane, "");
    EXPECT_EQ(Dlg().StatusPanes()[3], "Analyze finished!");
    EXPECT_EQ(LogMessages().back(), "Category and Protocol filters analyzed complete");
    // The balance of a set without references is off: no references were stored.
    EXPECT_THAT(Rows(),
                ElementsAre(ElementsAre("Error", "301", "Category Filter", "en-US,Category filter 301", "2",
                                        "0", "Missed [ 0 ] Categories")));

    ExpertMode();  // posts Refresh, which runs the analysis again
    EXPECT_THAT(ColumnTitles(Dlg().ResultList()),
                ElementsAre("Status", "ObjectID", "Type", "ObjectPath", "Name", "DefaultDispID", "Theory Num",
                            "Fact Num", "Balance", "Disposition Error", "Miss Items"));
    EXPECT_THAT(ColumnWidths(Dlg().ResultList()),
                ElementsAre(62, 62, 125, 125, 187, 62, 62, 62, 62, 62, 125));
    EXPECT_EQ(Dlg().ResultList().RowCount(), 1);
}

TEST_F(FiltersTest, EmptyDatabaseGivesNoRowsButFinishes) {
    Connect();
    Analyze();
    EXPECT_EQ(Dlg().ResultList().RowCount(), 0);
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 7);
    EXPECT_EQ(Dlg().StatusPanes()[3], "Analyze finished!");
    EXPECT_EQ(LogMessages().back(), "Category and Protocol filters analyzed complete");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(FiltersTest, WithoutConnectionOnlyTheMessage) {
    const auto logLines = LogMessages().size();
    Dlg().AnalyzeFilters();
    EXPECT_THAT(view.messages, ElementsAre("Please connect database firstly!"));
    EXPECT_EQ(Dlg().ListContent(), 0);
    EXPECT_EQ(Dlg().LastAnalysisCommand(), 0);
    EXPECT_EQ(Dlg().StatusPanes()[3], "");
    EXPECT_EQ(LogMessages().size(), logLines);
}

// When the set's references cannot be read the balance is unknown: the row
// must not pass as sound.
TEST_F(FiltersTest, UnreadableReferencesLeaveFactAndBalanceEmptyAndTheRowAnError) {
    policy.Exec(R"sql(
select kx.category(10), kx.category_disposition(40);
select kx.category_set(301, '10,40', 40), kx.category_set(302, '10,40', 40), kx.sync_references();
-- Reading a reference of set 302 fails on the server.
create or replace view "View_References" as
    select "Src", "Dst", case when "Src" = 302 then 1 / ("Src" - 302) else "Count" end as "Count"
    from "References";
)sql");
    Connect();
    ExpertMode();
    Analyze();
    const Row broken = SetRow("302");
    ASSERT_EQ(broken.size(), 11u);
    EXPECT_EQ(broken[kStatus], "Error");
    EXPECT_EQ(broken[kTheory], "2");  // the default reference failed too: theory unchanged
    EXPECT_EQ(broken[kFact], "");
    EXPECT_EQ(broken[kBalance], "");
    EXPECT_EQ(broken[kDispErrors], "0");
    EXPECT_EQ(SetRow("301")[kStatus], "Ok");
    // The run says what it could not read, and why.
    ASSERT_EQ(view.detailedMessages.size(), 1u);
    EXPECT_THAT(view.detailedMessages[0].first, HasSubstr("analysis incomplete: the server refused"));
    EXPECT_THAT(view.detailedMessages[0].second, HasSubstr("division by zero"));
}

}  // namespace
}  // namespace kestrane::filters_test
