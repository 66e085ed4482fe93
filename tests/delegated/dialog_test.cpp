// The Delegated Administrator command's main-window side and the dialog: role
// list, click rule, Analyze's texts and columns, the dialog staying open.
#include "DelegatedFixture.h"

namespace kestrane::delegated_test {
namespace {

class DelegatedDialogTest : public DelegatedTest {
  protected:
    void SetUp() override {
        // Roles made out of ID order; two categories in role 20's scope, one in role 30's.
        policy.Exec(
            "select kx.role(30, 'en-US,Thirty'), kx.role(10, 'fr-FR,Adulte,en-US,Adult,de-DE,Erwachsene'),"
            "       kx.role(20, 'Plain name'),"
            "       kx.category(21, 0, null, '{20}'), kx.category(22, 0, null, '{20}'),"
            "       kx.category(31, 0, null, '{30}')");
        Connect();
    }
};

TEST_F(DelegatedDialogTest, RoleListShowsRolesAscendingWithDisplayNamesAndColumnWidths) {
    view.resultListWidth = 1000;  // the scripted view gives the role list half of it
    std::vector<std::vector<std::string>> shown;
    std::vector<int> widths;
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        const CReportList& roles = dialog.RoleList();
        for (const auto& column : roles.Columns()) widths.push_back(column.width);
        for (int row = 0; row < roles.RowCount(); ++row) {
            shown.push_back({roles.Text(row, 0), roles.Text(row, 1), roles.Text(row, 2)});
        }
        EXPECT_EQ(dialog.ChosenRoleId(), "");
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);

    EXPECT_EQ(widths, (std::vector<int>{83, 83, 333}));
    const std::vector<std::vector<std::string>> expected = {
        {"10", "/Roles/10", "en-US,Adult"},
        {"20", "/Roles/20", "Plain name"},
        {"30", "/Roles/30", "en-US,Thirty"},
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(DelegatedDialogTest, LowestSelectedRowWinsAndAnEmptySelectionChangesNothing) {
    view.delegatedRoleDialog = [](CDelegatedRoleDlg& dialog) {
        dialog.OnRoleListClick({2, 0});
        EXPECT_EQ(dialog.ChosenRoleId(), "30");
        EXPECT_EQ(dialog.ChosenRoleName(), "en-US,Thirty");
        dialog.OnRoleListClick({});
        EXPECT_EQ(dialog.ChosenRoleId(), "30");
        dialog.OnRoleListClick({0, 1});
        EXPECT_EQ(dialog.ChosenRoleId(), "20");
        EXPECT_EQ(dialog.ChosenRoleName(), "Plain name");
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);
}

TEST_F(DelegatedDialogTest, FirstAnalysisReplacesListAndScriptThenSeveralRolesRunInOneShowing) {
    // What an earlier analysis left: a row with its icon, a script, filter list content.
    Dlg().ResetResultList();
    Dlg().SetResultColumns({{"Status", 1, 1}});
    Dlg().AddResultRow("Error", {});
    Dlg().SetRepairScript("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (1, 2, 1); ");
    Dlg().SetListContent(kFilterListContent);
    Dlg().PushPanes();

    int showings = 0;
    std::vector<std::vector<std::string>> idsPerAnalysis;
    std::vector<std::string> logLines;
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        if (++showings > 1) return;
        // Nothing is replaced while no role has been analysed.
        EXPECT_EQ(Dlg().ResultList().RowCount(), 1);
        EXPECT_EQ(Dlg().ResultList().ColumnCount(), 1);
        EXPECT_NE(Dlg().RepairScript(), "");
        EXPECT_NE(view.scriptPane, "");
        EXPECT_EQ(Dlg().ListContent(), kFilterListContent);

        // Analyze before a role is chosen.
        dialog.Analyze();
        EXPECT_EQ(view.messages, (std::vector<std::string>{"Please choose a Delegated Role!"}));
        EXPECT_EQ(Pane3(), "");
        EXPECT_EQ(Dlg().ResultList().ColumnCount(), 1);
        EXPECT_NE(view.scriptPane, "");

        for (const char* role : {"20", "30"}) {
            dialog.OnRoleListClick({RoleRow(dialog, role)});
            dialog.Analyze();
            EXPECT_FALSE(dialog.Ended()) << "the dialog stays open after an analysis";
            EXPECT_EQ(Pane3(), "Analyze finished!");
            idsPerAnalysis.push_back(ShownIds());
            logLines.push_back(LastLog());
            EXPECT_EQ(Dlg().ListContent(), 0);
            EXPECT_EQ(view.scriptPane, "");
        }
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);

    EXPECT_EQ(showings, 1);
    EXPECT_EQ(idsPerAnalysis, (std::vector<std::vector<std::string>>{{"21", "22"}, {"31"}}));
    EXPECT_EQ(logLines,
              (std::vector<std::string>{"Delegated Administrator \"Plain name\" analyzed complete",
                                        "Delegated Administrator \"en-US,Thirty\" analyzed complete"}));
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kDelegatedAdministrator);
    EXPECT_EQ(Dlg().RepairScript(), "");
    // The window keeps the last analysis' rows after Cancel.
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"31"}));

    // Refresh offers the dialog again.
    Dlg().OnCommand(cmd::kRefresh);
    EXPECT_EQ(showings, 2);
}

// A dialog left without analysing a role (Cancel, Escape, the close box)
// changes nothing: the list, the script and an edit in its pane byte for
// byte, the last analysis, which a change of mode runs again.
TEST_F(DelegatedDialogTest, CancelledDialogLeavesListScriptAndLastAnalysisAsTheyWere) {
    Dlg().ResetResultList();
    Dlg().SetResultColumns({{"Status", 1, 2}, {"ObjectID", 1, 2}});
    Dlg().AddResultRow("Error", {"77"});
    Dlg().SetRepairScript("delete from \"References\" where false;");
    Dlg().PushPanes();
    const std::string edited =
        "delete from \"References\" where false;\r\n\t-- \xc3\xa9"
        "dit\r\n";
    view.scriptPane = edited;
    Dlg().SetLastAnalysisCommand(cmd::kCategoriesProtocols);
    Dlg().SetListContent(kFilterListContent);
    const std::string log = Dlg().LogText();

    int showings = 0;
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        ++showings;
        dialog.OnRoleListClick({RoleRow(dialog, "20")});  // chosen, never analysed
        dialog.OnCancel();
        EXPECT_TRUE(dialog.Ended());
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);

    EXPECT_EQ(showings, 1);
    EXPECT_EQ(ShownIds(), std::vector<std::string>{"77"});
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 2);
    EXPECT_EQ(Dlg().RepairScript(), "delete from \"References\" where false;");
    EXPECT_EQ(view.scriptPane, edited);
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kCategoriesProtocols);
    EXPECT_EQ(Dlg().ListContent(), kFilterListContent);
    EXPECT_EQ(Dlg().LogText(), log);

    // Error Entries Only runs the last analysis again, not the cancelled dialog.
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    EXPECT_EQ(showings, 1);
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kCategoriesProtocols);
}

TEST_F(DelegatedDialogTest, AnalysisHasThirteenColumnsFromTheListWidthLessFifteen) {
    view.resultListWidth = 1015;  // base width 1000
    Analyze("20");
    std::vector<std::pair<std::string, int>> columns;
    for (const auto& column : Dlg().ResultList().Columns()) columns.emplace_back(column.title, column.width);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Status", 50},  {"ObjectID", 50},   {"TypeID", 50},    {"TypeName", 100},  {"Valid", 50},
        {"Path", 100},   {"Src Refer", 50},  {"Dst Refer", 50}, {"Theory Num", 50}, {"Fact Num", 50},
        {"Balance", 50}, {"AuditName", 250}, {"Missed", 100},
    };
    EXPECT_EQ(columns, expected);
    // Rows are inserted at the top, so the scope read by descending ID shows ascending.
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"21", "22"}));
    EXPECT_EQ(Dlg().ResultList().RowIcon(0), IconId::Globe);
}

// Without a connection the command only says so: the last analysis stays, so
// that a later change of mode does not offer a dialog that never showed.
TEST_F(DelegatedDialogTest, WithoutConnectionTheCommandSaysSoAndChangesNothing) {
    testsupport::PolicyWindow other("delegated");
    CScriptedView& otherView = other.View();
    CKestraneDlg& disconnected = other.Dlg();
    int showings = 0;
    otherView.delegatedRoleDialog = [&](CDelegatedRoleDlg&) { ++showings; };
    disconnected.SetLastAnalysisCommand(cmd::kClients);
    // The menu rule keeps the command disabled; the handler itself still guards.
    disconnected.OnDelegatedAdministrator();
    EXPECT_EQ(showings, 0);
    EXPECT_EQ(otherView.messages, (std::vector<std::string>{"Please connect database firstly!"}));
    EXPECT_EQ(disconnected.LastAnalysisCommand(), cmd::kClients);
}

TEST_F(DelegatedDialogTest, FailingRoleStatementLeavesTheListEmpty) {
    policy.Exec("alter view \"View_VTX_Roles\" rename to \"Roles_Hidden\"");
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        EXPECT_EQ(dialog.RoleList().RowCount(), 0);
        EXPECT_EQ(dialog.RoleList().ColumnCount(), 3);
        dialog.OnRoleListClick({0});
        dialog.Analyze();
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Please choose a Delegated Role!"}));
}

// Without its scope the analysis would read as a role without objects: it is a
// database exception instead, and no closing line says it completed.
TEST_F(DelegatedDialogTest, FailingScopeStatementIsADatabaseException) {
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        // The scope goes away after the role list was read.
        policy.Exec("alter table \"VersionedObjects\" rename to \"Objects_Hidden\"");
        dialog.OnRoleListClick({RoleRow(dialog, "20")});
        dialog.Analyze();
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Database exception!"});
    EXPECT_EQ(Dlg().ResultList().RowCount(), 0);
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 13);
    EXPECT_EQ(Pane3(), "Exception!");
    EXPECT_NE(LastLog(), "Delegated Administrator \"Plain name\" analyzed complete");
}

}  // namespace
}  // namespace kestrane::delegated_test
