// Analyze > Health Check, Save Report... and the history of the window's own
// runs, on a database of its own with the history in the window's directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "WindowFixture.h"
#include "app/DelegatedRoleDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "services/CheckOutput.h"
#include "services/CheckReport.h"
#include "services/HealthCheck.h"
#include "tests/support/TestDb.h"

namespace kestrane::testing {
namespace {

// Client 101 lost its reference to role 11; everything else is sound.
constexpr const char* kDatabase = R"sql(
select kx.role(10), kx.role(11), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'alice'), kx.client_directory(101, 11, 30, 'bob & <b>');
select kx.sync_references();
delete from "References" where "Src" = 101 and "Dst" = 11;
)sql";

class HealthCheckWindow : public WindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Ok());
        ASSERT_TRUE(m_db.Exec(kDatabase));
        Dlg().SetHistoryPath((Dir() / "history.sqlite3").string());
        AttachTo(m_db.Name());
    }
    testsupport::TestDb m_db;
};

TEST_F(HealthCheckWindow, OneSummaryRowPerAnalysisThenTheAnalysisOnDoubleClick) {
    Dlg().OnCommand(cmd::kHealthCheck);
    EXPECT_EQ(testsupport::ColumnTitles(Dlg().ResultList()),
              (std::vector<std::string>{"Status", "Analysis", "Checked", "Errors", "New", "Accepted", "Fixed",
                                        "Since"}));
    const std::vector<testsupport::Row> rows = m_window.ResultRows();
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0], (testsupport::Row{"Error", "clients", "2", "1", "1", "0", "0", "no earlier run"}));
    EXPECT_EQ(rows[2][1], "filters");
    EXPECT_EQ(rows[3][1], "internal-errors");
    EXPECT_EQ(LastLogMessage(), "Health check complete");
    EXPECT_EQ(Dlg().RepairScript(),
              "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (101, 11, 1); ");
    EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kSaveReport));

    // Save Report... writes the page.
    const fs::path report = Dir() / "check.html";
    m_view.saveFileAnswers.push_back(report.string());
    Dlg().OnCommand(cmd::kSaveReport);
    const std::string html = ReadBytes(report);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_NE(html.find("bob &amp; &lt;b&gt;"), std::string::npos);
    EXPECT_EQ(LastLogMessage(), "Save report to " + report.string() + " successfully");

    // A double-click on the Clients row runs Clients; the report is no longer shown.
    m_view.selectedResultRows = {0};
    Dlg().OnResultListDoubleClick();
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kClients);
    EXPECT_EQ(m_window.ResultRows().size(), 2U);
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kSaveReport));
}

// Save Report... asks whether to leave out the names and paths: Yes writes
// the page kestrane-cli check --report F --redact writes for the same check
// (apart from its time and duration), with no name, path or address in it.
TEST_F(HealthCheckWindow, SaveReportLeavesOutNamesAndPathsWhenAsked) {
    Dlg().OnCommand(cmd::kHealthCheck);
    const fs::path report = Dir() / "redacted.html";
    m_view.yesNoAnswers = {true};
    m_view.saveFileAnswers.push_back(report.string());
    Dlg().OnCommand(cmd::kSaveReport);
    EXPECT_EQ(m_view.questions.back(), "Leave out object names and paths?");
    const std::string html = ReadBytes(report);
    for (const char* secret : {"alice", "bob", "Role 10", "/Roles/", "127.0.0.1"})
        EXPECT_EQ(html.find(secret), std::string::npos) << secret;
    // It names each analysis as the full page does ("Clients", not its key "clients").
    EXPECT_NE(html.find("<td>Clients</td>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Clients</h2>"), std::string::npos);
    EXPECT_EQ(html.find("<h2>clients</h2>"), std::string::npos);
    EXPECT_EQ(LastLogMessage(), "Save report to " + report.string() + " successfully");

    // The same check through the services, as kestrane-cli runs it, with no earlier run.
    Session session((Dir() / "cli.log").string());
    session.Attach(
        db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", m_db.Name(), "postgres", ""}),
        ConnectionType::LocalHost);
    RunWatch watch;
    watch.wait = SleepingWaiter();
    Notices notices;
    const CheckResult result = RunHealthCheck(session, {}, watch, notices);
    History none;
    const std::string expected =
        WriteCheckHtml(MakeCheckReport(result, none, session.Db(), session.Script().Text(), notices), true);
    // Only the time and the duration differ.
    const auto timeless = [](const std::string& page) {
        return std::regex_replace(page, std::regex(R"((>(Time|Duration)</t[dh]>\s*<td>)[^<]*)"), "$1");
    };
    EXPECT_NE(timeless(html), html);
    EXPECT_EQ(timeless(html), timeless(expected));
}

TEST_F(HealthCheckWindow, TheCountsSayWhatChangedSinceThePreviousRun) {
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(m_view.listCounts, "2 rows, 1 errors");  // nothing earlier to compare with
    ASSERT_TRUE(m_db.Exec(
        "select kx.ref(101, 11); delete from \"References\" where \"Src\" = 100 and \"Dst\" = 10;"));
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(m_view.listCounts.rfind("2 rows, 1 errors; 1 new, 1 fixed since ", 0), 0U) << m_view.listCounts;
    // The new error is marked by its icon.
    EXPECT_EQ(m_window.ResultRows()[0][1], "100");
    EXPECT_EQ(Dlg().ResultList().RowIcon(0), IconId::NewError);
    // Once seen, it is no longer new.
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(Dlg().ResultList().RowIcon(0), IconId::Error);
    // The check compares with the check before it, in its own (expert) mode.
    Dlg().OnCommand(cmd::kHealthCheck);
    EXPECT_EQ(m_window.ResultRows()[0][4], "1");
}

TEST_F(HealthCheckWindow, AnAcceptedFindingShowsAcceptedAndKeepsItsRepair) {
    // Accepted as kestrane-cli accept keeps it: client 101 with its cells then.
    History history;
    Notices notices;
    ASSERT_TRUE(history.Open((Dir() / "history.sqlite3").string(), notices));
    std::string why;
    ASSERT_TRUE(history.Accept(IdentifyDatabase(Dlg().Db()),
                               {"clients",
                                "101",
                                "Directory",
                                "Bob leaves",
                                {{"ObjID-RoleID Ref", "--"}, {"RuleID-PolicyID Ref", "30 <--> 20 := 1"}},
                                0},
                               why))
        << why;
    Dlg().OnCommand(cmd::kExpertMode);
    Dlg().OnCommand(cmd::kClients);
    const std::vector<testsupport::Row> rows = m_window.ResultRows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1][0], "Accepted");
    EXPECT_EQ(rows[1][1], "101");
    EXPECT_EQ(m_view.listCounts, "2 rows. No errors found");
    EXPECT_NE(Dlg().RepairScript().find("values (101, 11, 1)"), std::string::npos);

    // Its cells change (the rule loses its policy reference): an error again.
    ASSERT_TRUE(m_db.Exec("delete from \"References\" where \"Src\" = 30 and \"Dst\" = 20"));
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(m_window.ResultRows()[1][0], "Error");
}

// A run of the window is kept with how long it took, to the millisecond:
// a run of a small database is a fraction of a second, not 0 or 1.
TEST_F(HealthCheckWindow, ARunIsKeptWithTheTimeItTook) {
    Dlg().OnCommand(cmd::kClients);
    History history;
    Notices notices;
    ASSERT_TRUE(history.Open((Dir() / "history.sqlite3").string(), notices));
    const std::vector<StoredRun> runs = history.Runs(IdentifyDatabase(Dlg().Db()), "clients");
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_GT(runs[0].seconds, 0.0);
    EXPECT_LT(runs[0].seconds, 1.0);
}

TEST_F(HealthCheckWindow, AcceptFindingAcceptsTheSelectedErrorRowsWithTheirReason) {
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kAcceptFinding));  // no list yet
    Dlg().OnCommand(cmd::kClients);
    ASSERT_TRUE(Dlg().IsCommandEnabled(cmd::kAcceptFinding));

    // An Ok row is no finding to accept.
    m_view.selectedResultRows = {0};
    Dlg().OnCommand(cmd::kAcceptFinding);
    EXPECT_EQ(m_view.messages.back(), "Please select the Error rows to accept.");
    // Cancelled: nothing is accepted.
    m_view.selectedResultRows = {1};
    m_view.textAnswers = {std::nullopt};
    Dlg().OnCommand(cmd::kAcceptFinding);
    EXPECT_EQ(m_window.ResultRows()[1][0], "Error");

    EXPECT_TRUE(m_view.selectionsMade.empty());

    m_view.textAnswers = {std::string("Bob leaves on Friday")};
    Dlg().OnCommand(cmd::kAcceptFinding);
    EXPECT_EQ(m_window.ResultRows()[1][0], "Accepted");  // the analysis ran again
    // The accepted row is selected again in the new list, and only it.
    EXPECT_EQ(m_view.selectionsMade, std::vector<std::vector<int>>{{1}});
    const std::vector<std::string> log = m_window.LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "Accepted finding 101 of clients: Bob leaves on Friday"),
              log.end());
    // The check counts it as accepted, not as an error.
    Dlg().OnCommand(cmd::kHealthCheck);
    EXPECT_EQ(m_window.ResultRows()[0],
              (testsupport::Row{"Ok", "clients", "2", "1", "0", "1", "0", "no earlier run"}));
}

// The Delegated Administrator dialog's and the ObjectID dialog's runs join
// the history as the other analyses do, each under its subject, and the
// second run of a subject is compared with the first.
TEST_F(HealthCheckWindow, TheDialogsRunsAreKeptUnderTheirSubject) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* key;
    };
    const Case cases[] = {
        {"delegated walk of role 10",
         [this] {
             m_view.delegatedRoleDialog = [](CDelegatedRoleDlg& dialog) {
                 for (int row = 0; row < dialog.RoleList().RowCount(); ++row) {
                     if (dialog.RoleList().Text(row, 0) == "10") dialog.OnRoleListClick({row});
                 }
                 dialog.Analyze();
             };
             Dlg().OnCommand(cmd::kDelegatedAdministrator);
         },
         "delegated:10"},
        {"single object analysis of 101",
         [this] {
             m_view.objectIdDialog = [](CObjectIDDlg& dialog) {
                 dialog.OnEditChange("101");
                 dialog.OnSubmit();
             };
             Dlg().OnCommand(cmd::kObjectId);
         },
         "object:101"},
    };
    // Delegated Administrator is a command of expert mode.
    Dlg().OnCommand(cmd::kExpertMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        c.run();
        History history;
        Notices notices;
        ASSERT_TRUE(history.Open((Dir() / "history.sqlite3").string(), notices));
        const std::vector<StoredRun> runs = history.Runs(IdentifyDatabase(Dlg().Db()), c.key);
        ASSERT_EQ(runs.size(), 2U);
        EXPECT_EQ(runs[0].origin, "window");
        EXPECT_EQ(runs[0].checked, static_cast<long long>(m_window.ResultRows().size()));
        EXPECT_EQ(runs[0].fresh, 0);  // the same as the run before it
        EXPECT_EQ(runs[1].fresh, runs[1].errors);
    }
}

}  // namespace
}  // namespace kestrane::testing
