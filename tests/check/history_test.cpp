// The run history file and the check's one snapshot, below the command line:
// pruning, waiting for another program's write, and the statements a check
// sends (one transaction that every analysis reads in).
#include "services/History.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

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

TEST(HealthCheck, EveryAnalysisReadsInsideOneReadOnlyTransaction) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    db.Exec(
        "select kx.role(10), kx.policy(20), kx.client_rule(30, 20); "
        "select kx.client_directory(100, 10, 30); select kx.category(40); select kx.sync_references();");
    testsupport::TempDir dir("check");
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact statements" : "snapshot");
        Session session((dir.Path() / "Kestrane.log").string());
        session.Attach(
            db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", db.Name(), "postgres", ""}),
            ConnectionType::LocalHost);
        ASSERT_TRUE(session.Connected());
        session.Options().exact = exact;
        std::vector<std::string> trace;
        session.Db().SetTrace(&trace);
        RunWatch watch;
        watch.wait = SleepingWaiter();
        Notices notices;
        const CheckResult result = RunHealthCheck(session, {.delegated = true}, watch, notices);
        session.Db().SetTrace(nullptr);
        EXPECT_EQ(result.end, analyses::RunEnd::Complete);
        ASSERT_EQ(result.parts.size(), 5U);  // four analyses and role 10's walk
        EXPECT_EQ(result.parts[4].key, "delegated:10");
        ASSERT_GE(trace.size(), 4U);
        EXPECT_EQ(trace.front(), "begin isolation level repeatable read, read only");
        EXPECT_EQ(trace[1], "savepoint read_start");
        EXPECT_EQ(trace.back(), "rollback");
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& s) { return s.starts_with("begin"); }),
                  1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "rollback"), 1);
        EXPECT_FALSE(session.Db().InTransaction());
    }
}

}  // namespace
}  // namespace kestrane::history_test
