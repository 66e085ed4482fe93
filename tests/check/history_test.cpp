// The run history file and the check's one snapshot, below the command line:
// pruning, waiting for another program's write, the statements a check sends
// (one snapshot that every analysis reads in), and the check side by side on
// several connections against the check on one.
#include "services/History.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "services/CheckOutput.h"
#include "services/CheckReport.h"
#include "services/HealthCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::history_test {
namespace {

StoredRun NewRun(const std::string& analysis) {
    StoredRun run;
    run.analysis = analysis;
    run.origin = "check";
    run.expert = true;
    return run;
}

TEST(History, KeepsTheNewestRunsOfEachAnalysisAndTheirFindings) {
    testsupport::TempDir dir("history");
    History history;
    Notices notices;
    ASSERT_TRUE(history.Open((dir.Path() / "a" / "history.sqlite3").string(), notices));
    EXPECT_TRUE(notices.empty());
    history.SetKeep(3);
    const HistoryKey key{"7000000000000000001", "vxpolicy"};
    const HistoryKey other{"7000000000000000002", "vxpolicy"};
    std::vector<long long> ids;
    for (int i = 0; i < 5; ++i) {
        StoredRun run = NewRun("clients");
        std::string why;
        ASSERT_TRUE(history.AddRun(
            key, run, {{"fp" + std::to_string(i), "101", "Directory", "Error", {"101", "x"}}}, why))
            << why;
        ids.push_back(run.id);
    }
    StoredRun filters = NewRun("filters");
    StoredRun elsewhere = NewRun("clients");
    std::string why;
    ASSERT_TRUE(history.AddRun(key, filters, {}, why));
    ASSERT_TRUE(history.AddRun(other, elsewhere, {}, why));

    const std::vector<StoredRun> runs = history.Runs(key, "clients");
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].id, ids[4]);
    EXPECT_EQ(runs[2].id, ids[2]);
    EXPECT_TRUE(history.Findings(ids[0]).empty());  // pruned with its run
    ASSERT_EQ(history.Findings(ids[4]).size(), 1U);
    EXPECT_EQ(history.Findings(ids[4])[0].cells, (std::vector<std::string>{"101", "x"}));
    EXPECT_EQ(history.Runs(key, "").size(), 4U);  // the other analysis is kept apart
    EXPECT_EQ(history.Runs(other, "").size(), 1U);
    EXPECT_EQ(history.LastRun(key, "clients", false, nullptr), std::nullopt);  // another mode
}

TEST(History, AWriteWaitsForAnotherProgramsWrite) {
    testsupport::TempDir dir("history");
    const std::string path = (dir.Path() / "history.sqlite3").string();
    History history;
    Notices notices;
    ASSERT_TRUE(history.Open(path, notices));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
    });
    StoredRun run = NewRun("clients");
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(history.AddRun({"1", "vxpolicy"}, run, {}, why)) << why;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    release.join();
    sqlite3_close(other);
}

// A session on `database` of the test cluster as `user` (a password for any
// but postgres), the way the command line attaches its connection.
std::unique_ptr<Session> OpenSession(const testsupport::TempDir& dir, const std::string& database,
                                     const std::string& user = "postgres", const std::string& password = {}) {
    auto session = std::make_unique<Session>((dir.Path() / "Kestrane.log").string());
    session->Attach(
        db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", database, user, password}),
        ConnectionType::LocalHost);
    return session;
}

CheckResult Check(Session& session, const CheckOptions& options) {
    RunWatch watch;
    watch.wait = SleepingWaiter();
    Notices notices;
    return RunHealthCheck(session, options, watch, notices);
}

// The check's JSON document without its time and duration, compared with no history.
std::string TimelessJson(Session& session, CheckResult result) {
    result.startedAt = 0;
    result.seconds = 0;
    History none;
    Notices notices;
    return WriteCheckJson(MakeCheckReport(result, none, session.Db(), session.Script().Text(), notices));
}

// The session's connection begins the one snapshot every analysis reads in:
// alone, it reads every analysis itself; side by side, it exports the
// snapshot first (no savepoint may stand before the export) and the others
// read inside it on connections of their own.
TEST(HealthCheck, TheSessionsConnectionHoldsTheOneSnapshot) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    db.Exec(
        "select kx.role(10), kx.policy(20), kx.client_rule(30, 20); "
        "select kx.client_directory(100, 10, 30); select kx.category(40); select kx.sync_references();");
    testsupport::TempDir dir("check");
    struct Case {
        bool exact;
        int connections;
        std::vector<std::string> head;
        int used;
    };
    const std::string begin = "begin isolation level repeatable read, read only";
    const Case cases[] = {
        {false, 1, {begin, "savepoint read_start"}, 1},
        {true, 1, {begin, "savepoint read_start"}, 1},
        {false, 0, {begin, "select pg_export_snapshot()", "savepoint read_start"}, 5},
        {true, 0, {begin, "select pg_export_snapshot()", "savepoint read_start"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exact ? "exact statements" : "snapshot") + ", connections " +
                     std::to_string(c.connections));
        const std::unique_ptr<Session> session = OpenSession(dir, db.Name());
        ASSERT_TRUE(session->Connected());
        session->Options().exact = c.exact;
        std::vector<std::string> trace;
        session->Db().SetTrace(&trace);
        const CheckResult result = Check(*session, {.delegated = true, .connections = c.connections});
        session->Db().SetTrace(nullptr);
        EXPECT_EQ(result.end, analyses::RunEnd::Complete);
        ASSERT_EQ(result.parts.size(), 5U);  // four analyses and role 10's walk
        EXPECT_EQ(result.parts[4].key, "delegated:10");
        // One connection per analysis at most: the four, and one for the walks.
        EXPECT_EQ(result.connections.wanted, c.connections == 1 ? 1 : 5);
        EXPECT_LE(result.connections.used, c.used);
        EXPECT_GE(result.connections.used, 1);
        EXPECT_EQ(result.connections.why, "");
        ASSERT_GE(trace.size(), c.head.size() + 1);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + static_cast<long>(c.head.size())),
                  c.head);
        EXPECT_EQ(trace.back(), "rollback");
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& s) { return s.starts_with("begin"); }),
                  1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "rollback"), 1);
        EXPECT_FALSE(session->Db().InTransaction());
    }
}

// On a database with every kind of damage, the check side by side gives the
// JSON document and the repair script of the check on one connection, byte
// for byte, in both fact sources.
TEST(HealthCheck, SideBySideGivesWhatOneConnectionGives) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec("select kx.generate(11, 'demo'); select kx.inflict_all();"));
    testsupport::TempDir dir("check");
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact statements" : "snapshot");
        const std::unique_ptr<Session> session = OpenSession(dir, db.Name());
        ASSERT_TRUE(session->Connected());
        session->Options().exact = exact;
        const CheckResult alone = Check(*session, {.delegated = true, .connections = 1});
        ASSERT_EQ(alone.end, analyses::RunEnd::Complete);
        const std::string aloneScript = session->Script().Text();
        const std::string aloneJson = TimelessJson(*session, alone);
        const CheckResult sideBySide = Check(*session, {.delegated = true});
        ASSERT_EQ(sideBySide.end, analyses::RunEnd::Complete);
        EXPECT_GT(sideBySide.connections.used, 1);
        EXPECT_EQ(sideBySide.connections.wanted, 5);
        long long errors = 0;
        for (const CheckPart& part : alone.parts) {
            for (const analyses::Finding& finding : part.findings)
                errors += finding.status == "Error" ? 1 : 0;
        }
        EXPECT_GT(errors, 20);
        EXPECT_FALSE(aloneScript.empty());
        EXPECT_EQ(session->Script().Text(), aloneScript);
        EXPECT_EQ(TimelessJson(*session, sideBySide), aloneJson);
    }
}

// Further connections that the server refuses (a role allowed one
// connection): the check runs on the session's connection alone, complete,
// and says why.
TEST(HealthCheck, RefusedFurtherConnectionsLeaveTheSessionsAlone) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    const std::string role = db.Name() + "_one";
    ASSERT_TRUE(db.Exec(
        "select kx.role(10), kx.policy(20), kx.client_rule(30, 20); select kx.client_directory(100, 10, 30); "
        "select kx.sync_references(); delete from \"References\" where \"Src\" = 100 and \"Dst\" = 10; "
        "create role " +
        role +
        " login password 'kx-one' connection limit 1; "
        "grant usage on schema public to " +
        role +
        "; "
        "grant select on all tables in schema public to " +
        role + ";"));
    testsupport::TempDir dir("check");
    {
        const std::unique_ptr<Session> session = OpenSession(dir, db.Name(), role, "kx-one");
        ASSERT_TRUE(session->Connected());
        const CheckResult result = Check(*session, {});
        EXPECT_EQ(result.end, analyses::RunEnd::Complete);
        EXPECT_EQ(result.connections.used, 1);
        EXPECT_EQ(result.connections.wanted, 4);
        EXPECT_NE(result.connections.why.find("too many connections"), std::string::npos)
            << result.connections.why;
        ASSERT_EQ(result.parts.size(), 4U);
        EXPECT_EQ(result.parts[0].findings.size(), 1U);
        EXPECT_EQ(result.parts[0].findings[0].status, "Error");
    }
    EXPECT_TRUE(db.Exec("drop owned by " + role + "; drop role " + role + ";"));
}

}  // namespace
}  // namespace kestrane::history_test
