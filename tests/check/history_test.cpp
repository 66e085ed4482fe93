// The run history file and the check's one snapshot, below the command line:
// pruning, waiting for another program's write, the cell codec, a file of the
// earlier layout, a damaged file set aside, the statements a check sends
// (one snapshot that every analysis reads in), and the check side by side on
// several connections against the check on one.
#include "services/History.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "services/CellCodec.h"
#include "services/CheckOutput.h"
#include "services/CheckReport.h"
#include "services/Fingerprint.h"
#include "services/HealthCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::history_test {
namespace {

// Checks the run history, the cell codec, the fingerprint and the health check by driving each one
// and comparing what comes back. The history tests write SQLite files in a temporary folder, often
// reaching the same file through a raw sqlite3 handle to lock it, damage it or fill it with
// another layout. The health check tests need the test server: OpenSession connects to a database
// made for the test, Check runs on that session, and TimelessJson turns the result into text that
// two runs can be compared by. NewRun gives a run for "clients" or another analysis in expert
// mode, so a later LastRun finds it only when asked for that mode.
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
    // Nothing here makes the folder "a", so Open has to create it before it can create the file.
    ASSERT_TRUE(history.Open((dir.Path() / "a" / "history.sqlite3").string(), notices));
    EXPECT_TRUE(notices.empty());
    // The limit counts per server, database and analysis, not over the whole file. Five "clients"
    // runs under `key` leave the ones with ids[4], ids[3] and ids[2], newest first, while the
    // single runs of "filters" and of the other server do not count against them.
    history.SetKeep(3);
    const HistoryKey key{"7000000000000000001", "vxpolicy"};
    const HistoryKey other{"7000000000000000002", "vxpolicy"};
    std::vector<long long> ids;
    for (int i = 0; i < 5; ++i) {
        // AddRun writes the new row's id back into the run, which is why a fresh run is made each
        // time round and its id is read only after the call.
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
    // An empty analysis name asks for the runs of every analysis: three kept of "clients" and one
    // of "filters" make 4.
    EXPECT_EQ(history.Runs(key, "").size(), 4U);  // the other analysis is kept apart
    EXPECT_EQ(history.Runs(other, "").size(), 1U);
    // The runs were stored with expert set and this asks with it unset. A run in one mode is no
    // baseline for the other, so the answer is empty although three "clients" runs exist.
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
    // An exclusive transaction keeps the history's own connection from writing until it ends, so
    // AddRun below can succeed only by waiting.
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
    });
    StoredRun run = NewRun("clients");
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    // This has to be EXPECT and not ASSERT: an ASSERT that failed would return while `release` is
    // still joinable, and destroying a joinable std::thread ends the whole program.
    EXPECT_TRUE(history.AddRun({"1", "vxpolicy"}, run, {}, why)) << why;
    // The 500 ms of sleep may begin before `start` is taken, so the measured wait can be a little
    // shorter; 400 ms leaves room for that and still proves that AddRun waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // The thread uses the handle `other` for its commit, so it must have finished before the
    // handle is closed.
    release.join();
    sqlite3_close(other);
}

using Cells = std::vector<std::string>;

// A cell is written as its length in bytes, a colon and then its bytes, with nothing between
// cells. Because the reader goes by length, a cell may hold colons, digits, control bytes or NUL.
// No cells at all give an empty text, which stays distinct from one empty cell, "0:".
TEST(CellCodec, EveryTextComesBackAndOnlyWhatItWroteDecodes) {
    struct Case {
        const char* what;
        Cells cells;
        std::string encoded;
    };
    // In "3:1019:Directory2:--" the reader takes 3 bytes, "101", then the length 9 and
    // "Directory", then the length 2 and "--". Literals are split after a hex escape where a hex
    // digit follows, since "\x1fb" would be read as one longer escape. The NUL case passes
    // explicit lengths, 3 and 5, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"no cells", {}, ""},
        {"one empty cell", {""}, "0:"},
        {"two empty cells", {"", ""}, "0:0:"},
        {"plain cells", {"101", "Directory", "--"}, "3:1019:Directory2:--"},
        {"the old cell separator",
         {"CN=a\x1f"
          "b",
          "x"},
         "6:CN=a\x1f"
         "b1:x"},
        {"the old pair separator",
         {"\x1e", "\x1e\x1f"},
         "1:\x1e"
         "2:\x1e\x1f"},
        {"a colon and digits", {"12:ab", ":"}, "5:12:ab1::"},
        {"binary without NUL",
         {"\xff\xfe\x80", "\x1b[31m\x07\x7f"},
         "3:\xff\xfe\x80"
         "7:\x1b[31m\x07\x7f"},
        {"NUL", {std::string("a\0b", 3)}, std::string("3:a\0b", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeCells(c.cells), c.encoded);
        // The target starts out filled to show that decoding replaces what it held and does not
        // append to it.
        Cells decoded{"left over"};
        EXPECT_TRUE(DecodeCells(c.encoded, decoded));
        EXPECT_EQ(decoded, c.cells);
    }
    // Each of these is a text the encoder cannot produce: a length with too few bytes after it, a
    // missing, signed or non-numeric length, a leading zero, or bytes left over after the last
    // cell. 18446744073709551616 is 2^64, one more than 64 bits hold, so a length that wrapped
    // round to 0 would be caught here.
    for (const char* bad : {"1:", "3:ab", "x:a", ":a", "01:a", "+1:a", "-1:a", "5", "1:ab",
                            "18446744073709551616:x", "99999999999999999999999:x",
                            "1:a\x1f"
                            "b"}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        Cells decoded{"left over"};
        EXPECT_FALSE(DecodeCells(bad, decoded));
        // A failed decode leaves no cells behind, neither the old ones nor those read before the
        // fault, so a caller cannot mistake part of a row for the whole.
        EXPECT_TRUE(decoded.empty());
    }
}

// Cells and verdicts holding the bytes the earlier codec split at come back
// out of the file as they went in, and a file that codec wrote is read.
TEST(History, KeepsAnyTextAndReadsTheEarlierLayout) {
    testsupport::TempDir dir("history");
    const std::string path = (dir.Path() / "history.sqlite3").string();
    const HistoryKey key{"7000000000000000001", "vxpolicy"};
    // The empty cells in the middle and at the end matter as much as the separator bytes: a codec
    // that dropped trailing empty cells would give back four of the five.
    const Cells cells{"101", "",
                      "CN=Bob\x1f"
                      "Secret\x1eX",
                      "\x1b[2J\x07", ""};
    const std::vector<std::pair<std::string, std::string>> verdict{{"RoleID",
                                                                    "1\x1e"
                                                                    "1"},
                                                                   {"Note", ""}};
    {
        History history;
        Notices notices;
        ASSERT_TRUE(history.Open(path, notices));
        StoredRun run = NewRun("clients");
        std::string why;
        // The second finding has no cells, and must come back with none, not with one empty cell.
        ASSERT_TRUE(history.AddRun(
            key, run, {{"fp", "101", "Directory", "Error", cells}, {"fq", "102", "Directory", "Error", {}}},
            why))
            << why;
        ASSERT_TRUE(
            history.Accept(key, {"clients", "101", "Directory", "line one\r\nline two", verdict, 7}, why))
            << why;
        const std::vector<StoredFinding> findings = history.Findings(run.id);
        ASSERT_EQ(findings.size(), 2U);
        EXPECT_EQ(findings[0].cells, cells);
        EXPECT_EQ(findings[1].cells, Cells{});
        const std::vector<AcceptedFinding> accepted = history.Accepted(key);
        ASSERT_EQ(accepted.size(), 1U);
        EXPECT_EQ(accepted[0].verdict, verdict);
        EXPECT_EQ(accepted[0].reason, "line one\r\nline two");
    }

    // The earlier layout: no user_version, cells between 0x1F, a verdict's
    // title and value around 0x1E.
    const std::string old = (dir.Path() / "old.sqlite3").string();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &raw), SQLITE_OK);
        // The handle gets an owner at once so that it is closed when an assertion returns early,
        // and at the end of the block, before History opens the same file.
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        // The first finding's text splits at 0x1F into "101", "11", an empty cell and "CN=Bob";
        // the empty text of the second stands for no cells. The accepted row's verdict splits at
        // 0x1F into two pairs and each pair at 0x1E, giving RoleID with "11" and RuleID with an
        // empty value.
        ASSERT_EQ(
            sqlite3_exec(db.get(),
                         "create table runs (id integer primary key, server text not null, database "
                         "text not null, analysis text not null, origin text not null, expert integer "
                         "not null, time integer not null, seconds real not null, checked integer not "
                         "null, errors integer not null, fresh integer not null, fixed integer not null, "
                         "accepted integer not null);"
                         "create table findings (run integer not null references runs (id) on delete "
                         "cascade, fingerprint text not null, object_id text not null, type text not "
                         "null, status text not null, cells text not null);"
                         "create table accepted (server text not null, database text not null, analysis "
                         "text not null, object_id text not null, type text not null, reason text not "
                         "null, verdict text not null, time integer not null, primary key (server, "
                         "database, analysis, object_id, type));"
                         "insert into runs values (5, '7000000000000000001', 'vxpolicy', 'clients', "
                         "'check', 1, 100, 0.5, 4, 2, 2, 0, 0);"
                         "insert into findings values (5, 'fp', '101', 'Directory', 'Error', "
                         "'101' || char(31) || '11' || char(31) || char(31) || 'CN=Bob');"
                         "insert into findings values (5, 'fq', '102', 'Directory', 'Error', '');"
                         "insert into accepted values ('7000000000000000001', 'vxpolicy', 'clients', "
                         "'101', 'Directory', 'why', 'RoleID' || char(30) || '11' || char(31) || "
                         "'RuleID' || char(30) || '', 9);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    // The second round guards against converting twice. After the first, the cells read
    // "3:1012:110:6:CN=Bob", which has no 0x1F in it, so splitting it again would yield one wrong
    // cell in place of four.
    for (int open = 0; open < 2; ++open) {  // converted once, then read as it is
        SCOPED_TRACE(open);
        History history;
        Notices notices;
        ASSERT_TRUE(history.Open(old, notices));
        EXPECT_TRUE(notices.empty());
        std::vector<StoredFinding> findings;
        // The row was inserted with 1 in its expert column, so it is found only with expert set.
        const std::optional<StoredRun> run = history.LastRun(key, "clients", true, &findings);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->errors, 2);
        ASSERT_EQ(findings.size(), 2U);
        EXPECT_EQ(findings[0].cells, (Cells{"101", "11", "", "CN=Bob"}));
        EXPECT_EQ(findings[1].cells, Cells{});
        const std::vector<AcceptedFinding> accepted = history.Accepted(key);
        ASSERT_EQ(accepted.size(), 1U);
        EXPECT_EQ(accepted[0].verdict,
                  (std::vector<std::pair<std::string, std::string>>{{"RoleID", "11"}, {"RuleID", ""}}));
    }
}

TEST(History, AFileOfALaterLayoutIsLeftAsItIs) {
    testsupport::TempDir dir("history");
    const std::string path = (dir.Path() / "history.sqlite3").string();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(raw, "create table later (x); pragma user_version = 99;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    // The bytes are read after the raw handle is closed, so they are the complete file, and the
    // comparison below shows that a refused Open writes nothing to it.
    const std::string before = testsupport::ReadBytes(path);
    History history;
    Notices notices;
    EXPECT_FALSE(history.Open(path, notices));
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_NE(notices[0].text.find("later version"), std::string::npos) << notices[0].text;
    EXPECT_EQ(testsupport::ReadBytes(path), before);
    // One entry in the folder means that the file was neither set aside as damaged nor joined by a
    // new one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// "history.sqlite3.corrupt-<local time>" for a moment `offset` seconds from now.
std::string AsideName(const std::string& path, int offset) {
    const std::time_t when = std::time(nullptr) + offset;
    std::tm local{};
    localtime_r(&when, &local);
    // The stamp is 15 characters, such as 20240501T140309, plus the ending NUL, so 32 bytes are
    // ample.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    return path + ".corrupt-" + stamp;
}

// Two damaged files in a row, with names of this second and the next already
// taken by files set aside before: each is set aside under a name of its own
// and every file set aside keeps its bytes.
TEST(History, ADamagedFileIsSetAsideUnderANameNoOtherHolds) {
    testsupport::TempDir dir("history");
    const std::string path = (dir.Path() / "history.sqlite3").string();
    // Three names are taken, for the current second and the two after it, so that the clock moving
    // on during the test does not let the first file slip past the collision.
    for (int offset = 0; offset < 3; ++offset) testsupport::WriteBytes(AsideName(path, offset), "earlier");
    for (const char fill : {'a', 'b'}) {
        SCOPED_TRACE(fill);
        // 4096 equal letters lack the header that SQLite looks for, so the file is refused as no
        // database. In the second round this overwrites the good file that the first round left,
        // whose History has been closed by the end of its scope.
        testsupport::WriteBytes(path, std::string(4096, fill));
        History history;
        Notices notices;
        EXPECT_TRUE(history.Open(path, notices));
        ASSERT_EQ(notices.size(), 1U);
        EXPECT_NE(notices[0].text.find("file is not a database"), std::string::npos) << notices[0].text;
        EXPECT_NE(notices[0].text.find("set aside as " + path + ".corrupt-"), std::string::npos);
        StoredRun run = NewRun("clients");
        std::string why;
        // Recording a run shows that Open went on with a usable new file at the old path after
        // moving the damaged one away.
        EXPECT_TRUE(history.AddRun({"1", "vxpolicy"}, run, {}, why)) << why;
    }
    // Three of the files hold the same bytes, so a plain set would merge them and hide the loss of
    // one; the multiset counts each. The file at `path` is left out because it is the new
    // database.
    std::multiset<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().string() != path) kept.insert(testsupport::ReadBytes(entry.path()));
    }
    EXPECT_EQ(kept, (std::multiset<std::string>{"earlier", "earlier", "earlier", std::string(4096, 'a'),
                                                std::string(4096, 'b')}));
}

// Another program holds the file while a run reads it: the read waits the busy
// timeout once, the run goes on without the history and is told once, and the
// file keeps everything it held.
TEST(History, AFileHeldByAnotherProgramIsWaitedForOnceAndKept) {
    testsupport::TempDir dir("history");
    const std::string path = (dir.Path() / "history.sqlite3").string();
    const HistoryKey key{"1", "vxpolicy"};
    History history;
    Notices notices;
    ASSERT_TRUE(history.Open(path, notices));
    StoredRun first = NewRun("clients");
    std::string why;
    ASSERT_TRUE(history.AddRun(key, first, {{"fp", "101", "Directory", "Error", {"101"}}}, why)) << why;

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    // An empty answer is also what a history without runs gives, so the caller can tell the two
    // apart only by Ok(), which is false from here on.
    EXPECT_EQ(history.LastRun(key, "clients", true, nullptr), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(History::kBusyTimeoutMs - 500));
    EXPECT_FALSE(history.Ok());
    const auto second = std::chrono::steady_clock::now();
    StoredRun run = NewRun("clients");
    // The lock is still held, yet these two calls must return at once: after the first failure the
    // history stops trying. Otherwise each call would cost a full busy timeout, and a run that
    // touches the history several times would stall for several of them.
    EXPECT_FALSE(history.AddRun(key, run, {}, why));
    EXPECT_TRUE(history.Accepted(key).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(500));
    // Called twice on purpose: the trouble is handed over once, so the second call adds no notice.
    history.ReportTrouble(notices);
    history.ReportTrouble(notices);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_NE(notices[0].text.find("database is locked"), std::string::npos) << notices[0].text;
    EXPECT_NE(notices[0].text.find("this run is not recorded"), std::string::npos) << notices[0].text;
    sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    History again;
    ASSERT_TRUE(again.Open(path, notices));
    std::vector<StoredFinding> findings;
    const std::optional<StoredRun> last = again.LastRun(key, "clients", true, &findings);
    ASSERT_TRUE(last.has_value());
    // The newest run is still the first one, so the AddRun refused during the lock left nothing in
    // the file.
    EXPECT_EQ(last->id, first.id);
    EXPECT_EQ(findings.size(), 1U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// The fingerprint's parts cannot run into each other through the byte that
// ends each of them, and a fingerprint without such bytes is the one the
// history has always kept.
TEST(Fingerprint, PartsHoldingItsSeparatorsDoNotCollide) {
    const std::vector<std::string> titles{"Status", "ObjectID", "Type", "RoleID", "RuleID"};
    // The titles include Status but the cells do not, because the status is passed separately; the
    // first cell therefore belongs to ObjectID.
    const auto fingerprint = [&](const Cells& cells) {
        return IdentifyFinding("clients", titles, {"Error", cells, {}}).fingerprint;
    };
    // This value is pinned because fingerprints are stored in history files: if the calculation
    // changed, findings kept from earlier runs would no longer match the same findings in new
    // ones.
    EXPECT_EQ(IdentifyFinding("clients", {"Status", "ObjectID", "Type", "Name", "RoleID"},
                              {"Error", {"101", "Directory", "CN=x", "11"}, {}})
                  .fingerprint,
              "b05d7964f5d9a6c0");
    // In the first pair, ending each cell with 0x1F and nothing more would give the same bytes for
    // both rows: a, RuleID and b, each followed by 0x1F. The other pairs catch an incomplete
    // escape: if 0x1F were written as 0x1E and "u" while 0x1E itself was left alone, "a\x1eu" and
    // "a\x1f" would become equal.
    const Cells pairs[][2] = {
        {{"101", "Directory",
          "a\x1f"
          "RuleID",
          "b"},
         {"101", "Directory", "a",
          "RuleID\x1f"
          "b"}},
        {{"101", "Directory",
          "a\x1e"
          "u",
          "b"},
         {"101", "Directory", "a\x1f", "b"}},
        {{"101", "Directory",
          "a\x1e"
          "e",
          "b"},
         {"101", "Directory", "a\x1e", "b"}},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(testing::PrintToString(pair[0]));
        EXPECT_NE(fingerprint(pair[0]), fingerprint(pair[1]));
    }
}

// A session on `database` of the test cluster as `user` (a password for any
// but postgres), the way the command line attaches its connection.
std::unique_ptr<Session> OpenSession(const testsupport::TempDir& dir, const std::string& database,
                                     const std::string& user = "postgres", const std::string& password = {}) {
    auto session = std::make_unique<Session>((dir.Path() / "Kestrane.log").string());
    // A connection that fails is not reported here, so each test asserts Connected() before it
    // uses the session.
    session->Attach(
        db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", database, user, password}),
        ConnectionType::LocalHost);
    return session;
}

// The notices are dropped, so callers judge a run by its result. The repair script is not part of
// that result: it stays in the session, where the next check replaces it.
CheckResult Check(Session& session, const CheckOptions& options) {
    RunWatch watch;
    watch.wait = SleepingWaiter();
    Notices notices;
    return RunHealthCheck(session, options, watch, notices);
}

// The check's JSON document without its time and duration, compared with no history.
std::string TimelessJson(Session& session, CheckResult result) {
    // The result is a copy, so the caller's own keeps its times. The two fields set to zero are
    // those that differ between any two runs. The report also takes the session's current script,
    // so this must be called before another check runs on the same session.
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
    // `head` lists the statements that must open the trace, in this order, and `used` is the
    // largest number of connections allowed. A count of 1 forces everything onto the session's
    // connection, while 0 leaves the number to the check.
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
        // The trace is declared after the session and so is destroyed first; the pointer is taken
        // back so that the connection never writes to a vector that is gone.
        session->Db().SetTrace(nullptr);
        EXPECT_EQ(result.end, analyses::RunEnd::Complete);
        ASSERT_EQ(result.parts.size(), 5U);  // four analyses and role 10's walk
        EXPECT_EQ(result.parts[4].key, "delegated:10");
        // One connection per analysis at most: the four, and one for the walks.
        EXPECT_EQ(result.connections.wanted, c.connections == 1 ? 1 : 5);
        EXPECT_LE(result.connections.used, c.used);
        EXPECT_GE(result.connections.used, 1);
        EXPECT_EQ(result.connections.why, "");
        // The extra one is the closing rollback, which has to come after the opening statements
        // and not be one of them.
        ASSERT_GE(trace.size(), c.head.size() + 1);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + static_cast<long>(c.head.size())),
                  c.head);
        EXPECT_EQ(trace.back(), "rollback");
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& s) { return s.starts_with("begin"); }),
                  1);
        // Together with the single begin, this shows that one transaction spans the whole check; a
        // second one would read a later state of the database. Only the exact text counts, so a
        // rollback to a savepoint is not included. The work is read only, so rolling back loses
        // nothing.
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
        // The script and the JSON of the first run are taken now because the second check puts its
        // own script into the same session.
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
        // Two nearly empty documents would also be equal, so the comparison counts only if the
        // damage produced plenty of errors and a script.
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
    // Roles belong to the whole cluster and not to one database, so the name is built from the
    // database's to keep tests running side by side apart.
    const std::string role = db.Name() + "_one";
    // The deleted reference from 100 to 10 gives the first analysis exactly one error to find,
    // which shows that the check did real work on its one connection. The role must be an ordinary
    // one, since PostgreSQL does not hold superusers to a connection limit, and so it needs the
    // grants to read the tables.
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
        // Without the delegated option there are no walks, so one connection for each of the four
        // analyses is wanted, not five.
        EXPECT_EQ(result.connections.wanted, 4);
        EXPECT_NE(result.connections.why.find("too many connections"), std::string::npos)
            << result.connections.why;
        ASSERT_EQ(result.parts.size(), 4U);
        EXPECT_EQ(result.parts[0].findings.size(), 1U);
        EXPECT_EQ(result.parts[0].findings[0].status, "Error");
    }
    // The role would outlive the test's database, so it is removed here, after the block above has
    // ended its session. Its grants have to go first, because PostgreSQL refuses to drop a role
    // that still holds privileges.
    EXPECT_TRUE(db.Exec("drop owned by " + role + "; drop role " + role + ";"));
}

}  // namespace
}  // namespace kestrane::history_test
