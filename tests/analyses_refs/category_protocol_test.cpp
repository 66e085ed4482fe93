// The Category/Protocol analysis against small fixtures on the real server:
// theory, fact and balance of top-level categories, children and protocols,
// the repair walk, the element test, failing statements and a connection that
// dies between the passes.
#include "RefsFixture.h"

namespace kestrane::refs_test {
namespace {

// One group of objects per case; references as the objects imply, then damaged.
constexpr const char* kCatProCases = R"sql(
select kx.category_disposition(40), kx.category_disposition(41), kx.protocol_disposition(45);
-- 1000: top-level, in two sets, with three children and a keyword.
select kx.category(1000), kx.category(1001, 1000), kx.category(1002, 1000), kx.category(1003, 1000);
select kx.category_set(300, '1000,40'), kx.category_set(301, '1003,40,1000,41'), kx.keyword(400, 1000);
-- 1101: a child in one set whose reference from the set is missing.
select kx.category(1100), kx.category(1101, 1100), kx.category_set(310, '1101,40');
-- 1201: a child whose own reference to its parent and whose keyword's reference are missing.
select kx.category(1200), kx.category(1201, 1200), kx.keyword(410, 1201);
-- 1300: more stored than explained.
select kx.category(1300), kx.keyword(420, 1300);
-- 1400: a set that lists it twice.
select kx.category(1400), kx.category_set(330, '1400,40,1400,41');
-- 1500 is the first element of a set's list; 150 only a part of that ID.
select kx.category(1500), kx.category(150), kx.category_set(340, '1500,40');
-- Protocols: 2001 and 2003 belong to group 2000, 2002 and 2004 to none.
select kx.protocol_group(2000), kx.protocol(2001, 2000), kx.protocol(2002), kx.protocol(2003, 2000),
       kx.protocol(2004);
select kx.protocol_set(2100, '2001,45,2002,45'), kx.protocol_set(2101, '2003,45'),
       kx.protocol_notification(2200, 2001);
select kx.sync_references();
delete from "References" where ("Src", "Dst") in ((310, 1101), (1201, 1200), (410, 1201), (2101, 2003));
update "References" set "Count" = 3 where "Src" = 420 and "Dst" = 1300;
)sql";

// Categories by descending ID; within a category its own reference first,
// then its referrers. 1200's child list finds 1201's insert already there.
const std::vector<std::pair<std::string, std::string>> kCatProRepairs = {
    {"1201", "1200"}, {"410", "1201"}, {"310", "1101"}};

enum Column { kStatus = 0, kId, kType, kPath, kName, kTheory, kFact, kBalance };

TEST_F(RefsTest, CategoriesProtocolsCountTheoryFactAndBalance) {
    policy.Exec(kCatProCases);
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kCategoriesProtocols);

    EXPECT_EQ(ColumnTitles(Dlg().ResultList()),
              (std::vector<std::string>{"Status", "ObjectID", "Type", "Path", "Name", "Theory Num",
                                        "Fact Num", "Balance"}));
    // Base width: the client width 1000 less 15.
    EXPECT_EQ(ColumnWidths(Dlg().ResultList()), (std::vector<int>{75, 75, 151, 151, 303, 75, 75, 75}));

    struct Case {
        const char* id;
        const char* status;
        const char* theory;
        const char* fact;
        const char* balance;
    };
    // Top to bottom: protocols above categories, each ascending.
    const Case cases[] = {
        {"2001", "Ok", "1 + 2", "3", "0"},
        // No parent: no reference of its own.
        {"2002", "Ok", "1", "1", "0"},
        {"2003", "Error", "1 + 1", "1", "1"},
        {"2004", "Ok", "0", "0", "0"},
        // 150 is only a part of 1500 in "1500,40".
        {"150", "Ok", "0", "0", "0"},
        {"1000", "Ok", "6", "6", "0"},
        {"1001", "Ok", "1 + 0", "1", "0"},
        {"1002", "Ok", "1 + 0", "1", "0"},
        {"1003", "Ok", "1 + 1", "2", "0"},
        {"1100", "Ok", "1", "1", "0"},
        {"1101", "Error", "1 + 1", "1", "1"},
        {"1200", "Error", "1", "0", "1"},
        {"1201", "Error", "1 + 1", "0", "2"},
        {"1300", "Error", "1", "3", "-2"},
        // Listed twice by one set, counted once.
        {"1400", "Ok", "1", "1", "0"},
        // Found as the first element of the list.
        {"1500", "Ok", "1", "1", "0"},
    };
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        ASSERT_EQ(rows[i].size(), 8u);
        EXPECT_EQ(rows[i][kId], c.id);
        EXPECT_EQ(rows[i][kStatus], c.status);
        EXPECT_EQ(rows[i][kTheory], c.theory);
        EXPECT_EQ(rows[i][kFact], c.fact);
        EXPECT_EQ(rows[i][kBalance], c.balance);
        EXPECT_EQ(rows[i][kType], c.id[0] == '2' && std::string(c.id).size() == 4 ? "protocol" : "Category");
        EXPECT_EQ(Dlg().ResultList().RowIcon(static_cast<int>(i)),
                  std::string(c.status) == "Error" ? IconId::Error : IconId::Globe);
    }
    EXPECT_EQ(RowOf("1001")[kPath], "/Categories/1000/1001");
    EXPECT_EQ(RowOf("1001")[kName], "en-US,Category 1001");
    EXPECT_EQ(RowOf("2001")[kPath], "/Protocols/2000/2001");
    EXPECT_EQ(RowOf("2001")[kName], "en-US,Protocol 2001");

    // Protocols are reported, never repaired; 1300's referrer rows all exist.
    EXPECT_EQ(Dlg().RepairScript(), Script(kCatProRepairs));
    EXPECT_TRUE(Dlg().RepairScript().ends_with("1); "));
    EXPECT_EQ(LastLogMessage(), "Category and Protocol analyzed complete");
    EXPECT_EQ(Dlg().StatusPanes()[3], "Analyze finished!");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(RefsTest, CategoriesProtocolsErrorEntriesOnlyKeepsTheScript) {
    policy.Exec(kCatProCases);
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kErrorEntriesOnly);
    Command(cmd::kCategoriesProtocols);
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"2003", "1101", "1200", "1201", "1300"}));
    EXPECT_EQ(ErrorIds(), ShownIds());
    EXPECT_EQ(Dlg().RepairScript(), Script(kCatProRepairs));
}

TEST_F(RefsTest, CategoriesProtocolsRepairThenRefreshFindsNothingLeftToRepair) {
    policy.Exec(kCatProCases);
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kCategoriesProtocols);
    ASSERT_EQ(Dlg().RepairScript(), Script(kCatProRepairs));

    Dlg().OnRepair();
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Fix DB Successfully!"}));
    EXPECT_EQ(Dlg().RepairScript(), "");
    // What is left no insert can repair: a count too high, and a protocol.
    EXPECT_EQ(ErrorIds(), (std::vector<std::string>{"2003", "1300"}));
    EXPECT_EQ(LastLogMessage(), "Category and Protocol analyzed complete");
}

// Keywords of category 1100 make their statements fail, and the protocol
// sets' view is gone: each object whose statement failed shows empty cells
// for what it would have set and reads "Error", as a balance that could not
// be formed is no evidence that the counts agree. The objects around it show
// their own figures. The run tells once, at its end, that it is incomplete,
// with each of the server's reasons.
TEST_F(RefsTest, CategoriesProtocolsStatementThatFailsLeavesOnlyItsOwnCellsEmpty) {
    policy.Exec(kSabotageFunctions);
    policy.Exec(R"sql(
        select kx.category(1000), kx.keyword(400, 1000);
        select kx.category(1100), kx.keyword(410, 1100);
        select kx.category(1200), kx.keyword(420, 1200);
        select kx.protocol_group(2000), kx.protocol(2001, 2000), kx.protocol(2002),
               kx.protocol_notification(2200, 2002);
        select kx.sync_references();
        -- Without the failure 1100 would be an error with one insert.
        delete from "References" where "Src" = 410;
        create or replace view "View_VTX_Keywords" as
            select v."ObjectID" + case when b."CategoryID" = 1100 then public.kx_fail() else 0 end as "ObjectID",
                   b."CategoryID"
            from "VTX_Keywords" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
        drop view "View_VTX_ProtocolSets";
    )sql");
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kCategoriesProtocols);

    struct Case {
        const char* id;
        const char* status;
        const char* theory;
        const char* fact;
        const char* balance;
    };
    const Case cases[] = {
        // The first theory statement of every protocol fails.
        {"2001", "Error", "", "1", ""}, {"2002", "Error", "", "1", ""}, {"1000", "Ok", "1", "1", "0"},
        {"1100", "Error", "", "0", ""}, {"1200", "Ok", "1", "1", "0"},
    };
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(rows[i][kId], cases[i].id);
        EXPECT_EQ(rows[i][kStatus], cases[i].status);
        EXPECT_EQ(rows[i][kTheory], cases[i].theory);
        EXPECT_EQ(rows[i][kFact], cases[i].fact);
        EXPECT_EQ(rows[i][kBalance], cases[i].balance);
    }
    // No insert is asked for on a balance that is not known.
    EXPECT_EQ(Dlg().RepairScript(), "");
    ASSERT_EQ(view.detailedMessages.size(), 1U);
    EXPECT_EQ(view.messages.size(), 1U);
    const auto& [text, reasons] = view.detailedMessages[0];
    EXPECT_EQ(text.rfind("Category and Protocol analysis incomplete: the server refused 3 statements", 0), 0U)
        << text;
    EXPECT_EQ(reasons,
              "the server refused: statement made to fail by the fixture (1 statement, SQLSTATE P0001)\n"
              "the server refused: relation \"View_VTX_ProtocolSets\" does not exist (2 statements, SQLSTATE "
              "42P01)");
    EXPECT_EQ(LastLogMessage().rfind("Category and Protocol analysis incomplete: 3 statements failed (", 0),
              0U)
        << LastLogMessage();
}

// The server ends the analysis' session while it counts category 1100's
// keywords: the analysis stops there, with the row and the repair insert of
// the category analysed before it, and the window disconnected. (The exact
// statements count one category at a time; the snapshot reads every keyword
// before the first row, see tests/sources.)
TEST_F(RefsTest, CategoriesProtocolsConnectionThatDiesMidwayStopsTheAnalysis) {
    policy.Exec(kSabotageFunctions);
    policy.Exec(R"sql(
        select kx.category(1000), kx.keyword(400, 1000);
        select kx.category(1100), kx.keyword(410, 1100);
        select kx.category(1200), kx.keyword(420, 1200);
        select kx.protocol(2001);
        select kx.sync_references();
        delete from "References" where "Src" = 420;
        create or replace view "View_VTX_Keywords" as
            select v."ObjectID" + case when b."CategoryID" = 1100 then public.kx_end_session() else 0 end
                       as "ObjectID",
                   b."CategoryID"
            from "VTX_Keywords" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql");
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kExactStatements);
    Command(cmd::kCategoriesProtocols);

    const std::vector<Row> expected = {
        {"Error", "1200", "Category", "/Categories/1200", "en-US,Category 1200", "1", "0", "1"},
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Dlg().RepairScript(), Script({{"420", "1200"}}));
    EXPECT_EQ(view.messages, std::vector<std::string>{"The connection to the database was lost."});
    EXPECT_EQ(LastLogMessage(), "Connection to DB lost");
    EXPECT_FALSE(Dlg().IsConnected());
}

}  // namespace
}  // namespace kestrane::refs_test
