// The Clients analysis against small fixtures on the real server: the verdict
// and cells of each kind of client, the repair script, the two modes and the
// two filters, failing statements and a connection that dies on the way.
#include "RefsFixture.h"

namespace kestrane::refs_test {
namespace {

// Roles 10, 11; policies 20, 21; client rules 30 to 33; one client per case.
// References as the objects imply, then damaged.
constexpr const char* kClientCases = R"sql(
select kx.role(10), kx.role(11), kx.policy(20), kx.policy(21);
select kx.client_rule(30, 20), kx.client_rule(31, 21), kx.client_rule(32, 20), kx.client_rule(33, 0);
select kx.client_directory(100, 10, 30, 'both present');
select kx.client_directory(101, 11, 31, 'role and policy references missing');
select kx.client_directory(102, 10, 99, 'no such client rule');
select kx.client_directory(103, 10, 30, 'role reference with count 0');
select kx.client_directory(104, 10, 32, 'shares rule 32');
select kx.client_directory(105, 10, 32, 'shares rule 32 too');
select kx.client_directory(106, 0, 30, 'no managing role');
select kx.client_directory(107, 10, 33, 'rule without a policy');
select kx.client_network(200, 10, 30, 'net ok');
select kx.client_network(201, 11, 30, 'net role reference missing');
select kx.sync_references();
delete from "References" where ("Src", "Dst") in ((101, 11), (31, 21), (32, 20), (201, 11));
update "References" set "Count" = 0 where "Src" = 103 and "Dst" = 10;
)sql";

// What the repair of kClientCases must hold: directory objects by descending
// ID, then networks; each client's role insert before its policy insert; the
// shared rule's insert once; nothing for a link of 0.
const std::vector<std::pair<std::string, std::string>> kClientRepairs = {
    {"32", "20"}, {"101", "11"}, {"31", "21"}, {"201", "11"}};

TEST_F(RefsTest, ClientsShowEachCaseAndRepairEachMissingReferenceOnce) {
    policy.Exec(kClientCases);
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kClients);

    EXPECT_EQ(ColumnTitles(Dlg().ResultList()),
              (std::vector<std::string>{"Status", "ObjectID", "Type", "RoleID", "ObjID-RoleID Ref", "RuleID",
                                        "PolicyID", "RuleID-PolicyID Ref", "Name"}));
    EXPECT_EQ(ColumnWidths(Dlg().ResultList()), (std::vector<int>{66, 66, 66, 133, 66, 66, 133, 66, 333}));

    // Networks above directory objects, each group ascending.
    const std::vector<Row> expected = {
        {"Ok", "200", "Network", "10", "200 <--> 10 := 1", "30", "20", "30 <--> 20 := 1", "net ok"},
        {"Error", "201", "Network", "11", "--", "30", "20", "30 <--> 20 := 1", "net role reference missing"},
        {"Ok", "100", "Directory", "10", "100 <--> 10 := 1", "30", "20", "30 <--> 20 := 1", "both present"},
        {"Error", "101", "Directory", "11", "--", "31", "21", "--", "role and policy references missing"},
        // A client rule that does not exist is not an error.
        {"Ok", "102", "Directory", "10", "102 <--> 10 := 1", "99", "--", "--", "no such client rule"},
        // Count 0 is a present reference.
        {"Ok", "103", "Directory", "10", "103 <--> 10 := 0", "30", "20", "30 <--> 20 := 1",
         "role reference with count 0"},
        {"Error", "104", "Directory", "10", "104 <--> 10 := 1", "32", "20", "--", "shares rule 32"},
        {"Error", "105", "Directory", "10", "105 <--> 10 := 1", "32", "20", "--", "shares rule 32 too"},
        // Links of 0 name no object: the missing rows still make the verdict,
        // but no insert names object 0.
        {"Error", "106", "Directory", "0", "--", "30", "20", "30 <--> 20 := 1", "no managing role"},
        {"Error", "107", "Directory", "10", "107 <--> 10 := 1", "33", "0", "--", "rule without a policy"},
    };
    EXPECT_EQ(Rows(), expected);
    for (int r = 0; r < Dlg().ResultList().RowCount(); ++r) {
        EXPECT_EQ(Dlg().ResultList().RowIcon(r),
                  Dlg().ResultList().Text(r, 0) == "Error" ? IconId::Error : IconId::Globe);
    }

    EXPECT_EQ(Dlg().RepairScript(), Script(kClientRepairs));
    EXPECT_TRUE(Dlg().RepairScript().ends_with("1); "));
    EXPECT_TRUE(Dlg().AreScriptButtonsEnabled());
    EXPECT_EQ(view.scriptPane, Dlg().RepairScript());
    EXPECT_EQ(LastLogMessage(), "Clients analyzed complete");
    EXPECT_EQ(Dlg().StatusPanes()[3], "Analyze finished!");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(RefsTest, ClientsModesAndFiltersChangeTheRowsButNotTheScript) {
    policy.Exec(kClientCases);
    Connect();
    Command(cmd::kClients);
    EXPECT_EQ(ColumnTitles(Dlg().ResultList()),
              (std::vector<std::string>{"Status", "ObjectID", "Type", "Name"}));
    EXPECT_EQ(ColumnWidths(Dlg().ResultList()), (std::vector<int>{125, 125, 125, 625}));
    EXPECT_EQ(RowOf("101"), (Row{"Error", "101", "Directory", "role and policy references missing"}));
    EXPECT_EQ(Rows().size(), 10u);
    const std::string allEntriesScript = Dlg().RepairScript();
    EXPECT_EQ(allEntriesScript, Script(kClientRepairs));

    // The filter re-runs the analysis through Refresh.
    Command(cmd::kErrorEntriesOnly);
    EXPECT_EQ(ErrorIds(), (std::vector<std::string>{"201", "101", "104", "105", "106", "107"}));
    EXPECT_EQ(ShownIds(), ErrorIds());
    EXPECT_EQ(Dlg().RepairScript(), allEntriesScript);
    EXPECT_EQ(Dlg().RowCounter(), 6);

    Command(cmd::kExpertMode);
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 9);
    EXPECT_EQ(ShownIds(), ErrorIds());
    EXPECT_EQ(Dlg().RepairScript(), allEntriesScript);
}

TEST_F(RefsTest, ClientsOnAConsistentDatabaseLeaveAnEmptyScript) {
    policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20),
               kx.client_directory(100, 10, 30), kx.client_network(200, 10, 30), kx.sync_references();
    )sql");
    Connect();
    Command(cmd::kClients);
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"200", "100"}));
    EXPECT_TRUE(ErrorIds().empty());
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_FALSE(Dlg().AreScriptButtonsEnabled());
}

TEST_F(RefsTest, ClientsRepairThenRefreshFindsNothingLeftToRepair) {
    policy.Exec(kClientCases);
    Connect();
    Command(cmd::kClients);
    ASSERT_EQ(Dlg().RepairScript(), Script(kClientRepairs));

    Dlg().OnRepair();
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Fix DB Successfully!"}));
    // Refresh ran the analysis again: what is left are the links of 0, which
    // no insert can repair.
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(ErrorIds(), (std::vector<std::string>{"106", "107"}));
    EXPECT_EQ(LastLogMessage(), "Clients analyzed complete");
}

// A value that fails the decimal check keeps its statement from being sent:
// the client shows empty cells for what the statement would have set, never
// what the client before it had there, and it is no "Ok": the check that
// could not run is no evidence that its reference is there. Nothing failed
// on the server, so the run completes without a message.
TEST_F(RefsTest, ClientsStatementThatCannotRunLeavesOnlyItsOwnCellsEmpty) {
    policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.policy(21), kx.client_rule(30, 20), kx.client_rule(31, 21);
        select kx.client_directory(100, 10, 30, 'after both'),
               kx.client_directory(101, 10, 31, 'no role ID, policy reference missing'),
               kx.client_directory(102, 10, 30, 'no rule ID'),
               kx.client_directory(103, 10, 30, 'first, complete');
        select kx.sync_references();
        delete from "References" where "Src" = 31;
        alter table "VTX_DirectoryObjects" alter column "ManagingRoleID" drop not null,
                                           alter column "ClientRuleID" drop not null;
        update "VTX_DirectoryObjects" set "ManagingRoleID" = null where "VersionID" = kx.live_version(101);
        update "VTX_DirectoryObjects" set "ClientRuleID" = null where "VersionID" = kx.live_version(102);
    )sql");
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kClients);

    const std::vector<Row> expected = {
        {"Ok", "100", "Directory", "10", "100 <--> 10 := 1", "30", "20", "30 <--> 20 := 1", "after both"},
        {"Error", "101", "Directory", "", "", "31", "21", "--", "no role ID, policy reference missing"},
        {"Error", "102", "Directory", "10", "102 <--> 10 := 1", "", "", "", "no rule ID"},
        {"Ok", "103", "Directory", "10", "103 <--> 10 := 1", "30", "20", "30 <--> 20 := 1",
         "first, complete"},
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Dlg().RepairScript(), Script({{"31", "21"}}));
    EXPECT_TRUE(view.messages.empty());
}

// The server ends the analysis' session while it checks client 101's rule:
// the analysis stops there. The rows of the clients analysed to the end stay,
// the window says the connection was lost and is disconnected, and no
// closing line claims the analysis complete. (The exact statements check one
// client at a time; the snapshot reads every rule before the first row, see
// tests/sources.)
TEST_F(RefsTest, ClientsConnectionThatDiesMidwayStopsTheAnalysis) {
    policy.Exec(kSabotageFunctions);
    policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.policy(21), kx.client_rule(30, 20), kx.client_rule(31, 21);
        select kx.client_directory(100, 10, 30, 'after the end'),
               kx.client_directory(101, 10, 31, 'the end comes here'),
               kx.client_directory(102, 10, 30, 'before'),
               kx.client_network(200, 10, 30, 'network');
        select kx.sync_references();
        delete from "References" where "Src" = 102;
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID",
                   b."PolicyID" + case when v."ObjectID" = 31 then public.kx_end_session() else 0 end as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql");
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kExactStatements);
    Command(cmd::kClients);

    const std::vector<Row> expected = {
        {"Error", "102", "Directory", "10", "--", "30", "20", "30 <--> 20 := 1", "before"},
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Dlg().RepairScript(), Script({{"102", "10"}}));
    EXPECT_EQ(view.messages, std::vector<std::string>{"The connection to the database was lost."});
    EXPECT_EQ(LastLogMessage(), "Connection to DB lost");
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::ConnectionLost);
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_EQ(Dlg().StatusPanes()[0], "Disconnected");
    EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kConnect));
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kClients));
}

}  // namespace
}  // namespace kestrane::refs_test
