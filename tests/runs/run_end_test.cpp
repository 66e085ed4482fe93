// Runs that end early. Each fixture holds a few objects and one whose
// statement stalls on the server (pg_sleep) once the objects before it are
// analysed; the test acts while that statement is in flight: it ends the
// program's session from a second session (pg_terminate_backend), cancels the
// run as Cancel does, or sends kestrane-cli Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "filters/FilterAnalysis.h"
#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::runs_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::Row;

constexpr const char* kStallFunction = R"sql(
create function public.kx_stall() returns integer language sql volatile as $$
    select 0 from pg_sleep(60)
$$;
)sql";

// The program's session, other than the test's own, while it sleeps in the stall.
constexpr const char* kStalledSession =
    "select pid from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid() "
    "and wait_event = 'PgSleep'";

struct StallCase {
    const char* name;
    int command;
    bool expert;
    const char* cliCommand;
    const char* subject;  // of the closing and the cancel log lines
    analyses::RunEnd (*analysis)(analyses::AnalysisContext&);
    const char* objects;  // the fixture, analysed in full before the stall is put in
    const char* stall;    // makes one object's statement stall
    std::size_t before;   // objects analysed to the end before the stalling one
};

const StallCase kCases[] = {
    {"Clients", cmd::kClients, false, "clients", "Clients", analyses::AnalyzeClients,
     R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_rule(31, 20);
        select kx.client_directory(100, 10, 30, 'c100'), kx.client_directory(101, 10, 31, 'c101'),
               kx.client_directory(102, 10, 30, 'c102'), kx.client_directory(103, 10, 30, 'c103');
        select kx.sync_references();
        delete from "References" where "Src" in (100, 102);
     )sql",
     R"sql(
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID",
                   b."PolicyID" + case when v."ObjectID" = 31 then public.kx_stall() else 0 end as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
     )sql",
     2},
    {"CategoryProtocol", cmd::kCategoriesProtocols, true, "categories-protocols", "Category and Protocol",
     analyses::AnalyzeCategoriesProtocols,
     R"sql(
        select kx.category(1000), kx.keyword(400, 1000);
        select kx.category(1100), kx.keyword(410, 1100);
        select kx.category(1200), kx.keyword(420, 1200), kx.keyword(421, 1200);
        select kx.category(1300), kx.keyword(430, 1300);
        select kx.protocol(2001);
        select kx.sync_references();
        delete from "References" where "Src" in (400, 420, 421);
     )sql",
     R"sql(
        create or replace view "View_VTX_Keywords" as
            select v."ObjectID" + case when b."CategoryID" = 1100 then public.kx_stall() else 0 end
                       as "ObjectID",
                   b."CategoryID"
            from "VTX_Keywords" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
     )sql",
     2},
    {"Filters", cmd::kFilters, false, "filters", "Category and Protocol filters", analyses::AnalyzeFilterSets,
     R"sql(
        select kx.category(12), kx.category(13), kx.category_disposition(40);
        select kx.category_set(301, '12,40', 40), kx.category_set(302, '12,40', 40),
               kx.category_set(303, '12,40,13,40', 40), kx.category_set(304, '13,40', 40);
        select kx.sync_references();
        delete from "References" where "Src" = 303 and "Dst" = 13;
     )sql",
     R"sql(
        create or replace view "View_References" as
            select "Src", "Dst", "Count" + case when "Src" = 302 then public.kx_stall() else 0 end as "Count"
            from "References";
     )sql",
     2},
};

// Names the case in test output.
void PrintTo(const StallCase& stallCase, std::ostream* out) { *out << stallCase.name; }

class StallTest : public ::testing::TestWithParam<StallCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(policy.Ok());
        policy.Exec(kStallFunction);
        policy.Exec(GetParam().objects);
        // The whole run, before the stall: what the first objects must show.
        db::Connection connection = testsupport::OpenConnection(policy.Name());
        analyses::AnalysisContext context(connection, GetParam().expert, complete, nullptr,
                                          analyses::FactSource::Exact);
        ASSERT_EQ(GetParam().analysis(context), analyses::RunEnd::Complete);
        ASSERT_GT(complete.findings.size(), GetParam().before);
        policy.Exec(GetParam().stall);
    }

    // The rows of the first `before` objects, as the list shows them (the newest on top).
    std::vector<Row> RowsBeforeTheStall() const {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < GetParam().before; ++i) {
            Row row = complete.findings[i].cells;
            row.insert(row.begin(), complete.findings[i].status);
            rows.insert(rows.begin(), row);
        }
        return rows;
    }
    // The repair inserts of the first `before` objects, as the script holds them.
    std::string ScriptBeforeTheStall() const {
        std::string script;
        for (std::size_t i = 0; i < GetParam().before; ++i) {
            for (const auto& [source, destination] : complete.findings[i].inserts) {
                script += "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source +
                          ", " + destination + ", 1); \r\n";
            }
        }
        if (!script.empty()) script.resize(script.size() - 2);
        return script;
    }
    // True, once the program's statement sleeps in the stall and `act` ran.
    bool WhenStalled(const std::function<void()>& act) {
        if (policy.Value(kStalledSession).empty()) return false;
        act();
        return true;
    }
    // Runs the case's command in the window; `act` runs once the stall is reached.
    void RunStalled(const std::function<void()>& act) {
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        if (GetParam().expert) window.Dlg().OnCommand(cmd::kExpertMode);
        // The stall is in one object's own statement: the statements that
        // check one object at a time reach it after the objects before it.
        window.Dlg().OnCommand(cmd::kExactStatements);
        bool acted = false;
        window.View().onPoll = [&] {
            if (!acted) acted = WhenStalled(act);
        };
        window.Dlg().OnCommand(GetParam().command);
        window.View().onPoll = nullptr;
        EXPECT_TRUE(acted);
    }
    bool LogHas(const std::string& message) const {
        for (const std::string& line : window.FileLogMessages()) {
            if (line == message) return true;
        }
        return false;
    }

    testsupport::TestDb policy;
    analyses::FindingList complete;
    testsupport::PolicyWindow window{"runs"};
};

// The server ends the program's session under a run: the rows of the objects
// analysed to the end stay, the window says so and is disconnected (as after
// Disconnect, without the list being cleared), and no line claims completion.
TEST_P(StallTest, SessionEndedByTheServerStopsTheRunAndDisconnects) {
    RunStalled([&] {
        policy.Exec("select pg_terminate_backend(pid) from (" + std::string(kStalledSession) + ") s");
    });
    CKestraneDlg& dlg = window.Dlg();
    EXPECT_EQ(dlg.LastRunEnd(), analyses::RunEnd::ConnectionLost);
    EXPECT_EQ(window.ResultRows(), RowsBeforeTheStall());
    EXPECT_EQ(dlg.RepairScript(), ScriptBeforeTheStall());
    EXPECT_EQ(window.View().messages, std::vector<std::string>{"The connection to the database was lost."});
    EXPECT_EQ(window.LastLogMessage(), "Connection to DB lost");
    EXPECT_FALSE(LogHas(std::string(GetParam().subject) + " analyzed complete"));
    EXPECT_FALSE(dlg.IsConnected());
    EXPECT_EQ(dlg.StatusPanes()[0], "Disconnected");
    EXPECT_TRUE(dlg.IsCommandEnabled(cmd::kConnect));
    EXPECT_FALSE(dlg.IsCommandEnabled(GetParam().command));
    EXPECT_FALSE(dlg.IsCommandEnabled(cmd::kDisconnect));
}

// Cancel stops the run at once: the statement in flight is cancelled on the
// server, the rows found so far stay, the script holds the inserts of the
// objects analysed to the end, and the connection stays usable.
TEST_P(StallTest, CancelKeepsWhatWasFoundAndTheConnection) {
    const auto start = std::chrono::steady_clock::now();
    RunStalled([&] { window.Dlg().CancelAnalysis(); });
    CKestraneDlg& dlg = window.Dlg();
    // The stalled statement sleeps 60 s unless the server cancelled it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(dlg.LastRunEnd(), analyses::RunEnd::Cancelled);
    EXPECT_EQ(window.ResultRows(), RowsBeforeTheStall());
    EXPECT_EQ(dlg.RepairScript(), ScriptBeforeTheStall());
    EXPECT_TRUE(window.View().messages.empty());
    EXPECT_EQ(window.LastLogMessage(), std::string(GetParam().subject) + " analysis cancelled");
    EXPECT_FALSE(LogHas(std::string(GetParam().subject) + " analyzed complete"));
    EXPECT_EQ(dlg.StatusPanes()[3], "Analyze cancelled!");
    EXPECT_TRUE(dlg.IsConnected());
    EXPECT_TRUE(dlg.IsCommandEnabled(GetParam().command));

    // The session is still there and idle, the run's transaction over: the
    // next statement runs on its own.
    EXPECT_EQ(dlg.Db().Transaction(), db::TransactionState::Idle);
    const db::Result check = dlg.Db().Query(db::Sql("select 1"));
    EXPECT_TRUE(check.TuplesOk());
}

// kestrane-cli: a session ended by the server is exit status 2 with the rows
// found so far printed and no --script written; Ctrl-C is exit status 130,
// likewise without the script, and with the cancel line in the log.
TEST_P(StallTest, CliEndsWithItsStatusAndWritesNoScript) {
    struct Ending {
        const char* name;
        bool interrupt;
        int exitStatus;
        const char* message;
        std::string logLine;
    };
    const Ending endings[] = {
        {"session ended", false, 2, "message: The connection to the database was lost.\n",
         "Connection to DB lost"},
        {"Ctrl-C", true, 130, "", std::string(GetParam().subject) + " analysis cancelled"},
    };
    testsupport::TempDir dir("runs_cli");
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::vector<std::string> arguments = {"--exact", "--script", "script.sql", GetParam().cliCommand};
        if (GetParam().expert) arguments.insert(arguments.begin(), "--expert");
        testsupport::CliProcess cli(KX_CLI_PATH, policy.Name(), arguments, dir.Path() / ending.name);
        bool acted = false;
        for (int i = 0; i < 2000 && !acted; ++i) {
            acted = WhenStalled([&] {
                if (ending.interrupt) {
                    kill(cli.Pid(), SIGINT);
                } else {
                    policy.Exec("select pg_terminate_backend(pid) from (" + std::string(kStalledSession) +
                                ") s");
                }
            });
            if (!acted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(acted);
        const testsupport::CliRun run = cli.Wait();
        EXPECT_EQ(run.exitStatus, ending.exitStatus) << run.err;
        EXPECT_EQ(run.err, ending.message);
        // The titles and the rows of the objects analysed to the end.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + static_cast<long>(GetParam().before))
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / ending.name / "script.sql"));
        EXPECT_THAT(run.log, HasSubstr(ending.logLine + "\r\n"));
        EXPECT_THAT(run.log, Not(HasSubstr("analyzed complete")));
    }
}

INSTANTIATE_TEST_SUITE_P(Analyses, StallTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StallCase>& param) { return param.param.name; });

// The snapshot source reads the clients' list a row at a time as the server
// sends it. A run whose list statement stalls after a few thousand rows have
// come in, then is cancelled or cut off by the server, ends the way it
// should, promptly, with no rows (the list is read before any verdict) and
// its transaction over.
TEST(RunEnd, ListReadARowAtATimeEndsAtCancelAndAtALostSession) {
    struct Ending {
        const char* name;
        bool cancel;  // else the server ends the session
        analyses::RunEnd end;
    };
    const Ending endings[] = {
        {"cancel", true, analyses::RunEnd::Cancelled},
        {"session ended", false, analyses::RunEnd::ConnectionLost},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        testsupport::TestDb policy;
        ASSERT_TRUE(policy.Ok());
        policy.Exec(kStallFunction);
        policy.Exec(R"sql(
            select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
            select kx.client_directory(g, 10, 30, 'client number ' || g) from generate_series(1000, 4000) g;
            select kx.sync_references();
            create or replace view "View_VTX_DirectoryObjects" as
                select v."ObjectID", b."ManagingRoleID", b."ClientRuleID", b."Name"
                from "VTX_DirectoryObjects" b join "Versions" v on v."ID" = b."VersionID"
                where v."EndViewID" = 2147483647
                union all select public.kx_stall() + 5000, 10, 30, 'stalled';
        )sql");
        testsupport::PolicyWindow window{"runs_stream"};
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        CKestraneDlg& dlg = window.Dlg();
        bool acted = false;
        window.View().onPoll = [&] {
            if (acted || policy.Value(kStalledSession).empty()) return;
            acted = true;
            if (ending.cancel) {
                dlg.CancelAnalysis();
            } else {
                policy.Exec("select pg_terminate_backend(pid) from (" + std::string(kStalledSession) + ") s");
            }
        };
        const auto start = std::chrono::steady_clock::now();
        dlg.OnCommand(cmd::kClients);
        window.View().onPoll = nullptr;
        EXPECT_TRUE(acted);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(dlg.LastRunEnd(), ending.end);
        EXPECT_TRUE(window.ResultRows().empty());
        EXPECT_EQ(dlg.IsConnected(), ending.cancel);
        if (ending.cancel) {
            EXPECT_EQ(dlg.Db().Transaction(), db::TransactionState::Idle);
            EXPECT_TRUE(dlg.Db().Query(db::Sql("select 1")).TuplesOk());
        }
    }
}

// A list statement that fails on a live connection is a database exception:
// an empty list would read as a clean database. In kestrane-cli the titles
// are printed, the server's reason follows the message, and the exit status
// is 2.
TEST(RunEnd, FailedObjectListIsADatabaseException) {
    testsupport::TestDb policy;
    policy.Exec("alter view \"View_VTX_DirectoryObjects\" rename to \"Hidden\"");
    testsupport::TempDir dir("runs_list");
    const testsupport::CliRun run = testsupport::RunCli(KX_CLI_PATH, policy.Name(), "clients", dir.Path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "Status\tObjectID\tType\tName\n");
    EXPECT_EQ(run.err,
              "message: Database exception!\n"
              "kestrane-cli: server: the server refused: relation \"View_VTX_DirectoryObjects\" does not "
              "exist (1 statement, SQLSTATE 42P01)\n");
    EXPECT_THAT(run.log, Not(HasSubstr("analyzed complete")));
}

}  // namespace
}  // namespace kestrane::runs_test
