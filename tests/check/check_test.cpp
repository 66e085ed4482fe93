// kestrane-cli check, history, accept and unaccept as a process against a
// database of its own, with the history in the test's work directory: new
// and fixed errors between two checks, accepted findings, the report, the
// JSON document, the monitoring formats, a history file that is damaged or
// held by another program, and names that hold control characters.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/Readers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::check_test {
namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;
using testsupport::ReadBytes;
using testsupport::ShellWords;

// Roles 10 and 11, policy 20 behind client rule 30, four clients that all
// use it, and a category that nothing should refer to. References as the
// objects imply; then client 101 loses its role reference and role 10 gains
// one to the category. The names hold
// what a report must escape, and what --redact must leave out.
constexpr const char* kFixture = R"sql(
select kx.role(10), kx.role(11), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'CN=Mallory <script>alert(1)</script> & Co');
select kx.client_directory(101, 11, 30, 'CN=Bob Secretname,OU=Staff');
select kx.client_directory(102, 10, 30, 'CN=Carol Hiddenname,OU=Staff');
select kx.client_network(200, 10, 30, 'net-privatenet-200');
select kx.category(40, 0, 'Secretcategory');
select kx.sync_references();
delete from "References" where "Src" = 101 and "Dst" = 11;
select kx.ref(10, 40);
)sql";

class CheckTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(db.Ok()); }

    // kestrane-cli with `words` in the test's work directory, which keeps the
    // history of earlier runs.
    CliRun Cli(const std::vector<std::string>& words) {
        return testsupport::RunCli(KESTRANE_CLI_PATH, db.Name(), ShellWords(words), dir.Path() / "work",
                                   runs++ > 0);
    }
    fs::path Work() const { return dir.Path() / "work"; }
    nlohmann::json CheckJson() {
        const CliRun run = Cli({"check", "--format", "json"});
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.err;
        return testsupport::ReadJson(run.out);
    }
    static const nlohmann::json& Part(const nlohmann::json& report, const std::string& analysis) {
        for (const nlohmann::json& part : report["analyses"]) {
            if (part["analysis"] == analysis) return part;
        }
        static const nlohmann::json none;
        ADD_FAILURE() << "no analysis " << analysis;
        return none;
    }
    // The ObjectIDs of the rows of `part`'s `list` with `field` true (or every row for an empty field).
    static std::vector<std::string> Ids(const nlohmann::json& part, const char* list,
                                        const char* field = "") {
        std::vector<std::string> ids;
        for (const nlohmann::json& row : part[list]) {
            if (field[0] == '\0' || row[field] == true) ids.push_back(row["objectId"]);
        }
        return ids;
    }
    static int Validate(const std::string& arguments) {
        return std::system((testsupport::ShellQuoted(KESTRANE_PYTHON) + " " +
                            testsupport::ShellQuoted(KESTRANE_VALIDATE) + " " + arguments)
                               .c_str());
    }

    testsupport::TestDb db;
    testsupport::TempDir dir{"check"};
    int runs = 0;
};

TEST_F(CheckTest, SummaryLinesThenTheErrorRowsAndOneSnapshot) {
    db.Exec(kFixture);
    const CliRun run = Cli({"check"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const std::vector<testsupport::Record> lines = testsupport::ReadTsv(run.out);
    ASSERT_GE(lines.size(), 7U) << run.out;
    EXPECT_EQ(lines[0], testsupport::Record{"clients: 4 checked, 1 error (1 new, 0 accepted)"});
    EXPECT_EQ(lines[1][0].rfind("categories-protocols: 1 checked, 1 error (1 new", 0), 0U) << lines[1][0];
    EXPECT_EQ(lines[2], testsupport::Record{"filters: 0 checked, 0 errors (0 new, 0 accepted)"});
    EXPECT_EQ(lines[3], testsupport::Record{"internal-errors: 0 checked, 0 errors (0 new, 0 accepted)"});
    EXPECT_EQ(lines[5],
              (testsupport::Record{"Analysis", "New", "Status", "ObjectID", "Type", "RoleID",
                                   "ObjID-RoleID Ref", "RuleID", "PolicyID", "RuleID-PolicyID Ref", "Name"}));
    EXPECT_EQ(lines[6], (testsupport::Record{"clients", "New", "Error", "101", "Directory", "11", "--", "30",
                                             "20", "30 <--> 20 := 1", "CN=Bob Secretname,OU=Staff"}));
    // Every analysis read inside the one transaction the check began.
    EXPECT_NE(run.log.find("Health check complete"), std::string::npos) << run.log;
}

TEST_F(CheckTest, ADamageAddedAndAnotherRepairedAreExactlyNewAndFixed) {
    db.Exec(kFixture);
    CheckJson();
    db.Exec(R"sql(
        delete from "References" where "Src" = 102 and "Dst" = 10;
        select kx.ref(101, 11);
    )sql");
    const nlohmann::json report = CheckJson();
    const nlohmann::json& clients = Part(report, "clients");
    EXPECT_EQ(Ids(clients, "errorRows"), std::vector<std::string>{"102"});
    EXPECT_EQ(Ids(clients, "errorRows", "new"), std::vector<std::string>{"102"});
    EXPECT_EQ(Ids(clients, "fixedRows"), std::vector<std::string>{"101"});
    EXPECT_EQ(clients["new"], 1);
    EXPECT_EQ(clients["fixed"], 1);
    EXPECT_FALSE(clients["previousRun"].is_null());
    // The category's error is the same in both checks: neither new nor fixed.
    const nlohmann::json& categories = Part(report, "categories-protocols");
    EXPECT_EQ(categories["new"], 0);
    EXPECT_EQ(categories["fixed"], 0);
    EXPECT_EQ(report["totals"]["new"], 1);
    EXPECT_EQ(report["totals"]["fixed"], 1);

    // --fail-level new: the category is old news; a third check with nothing new passes.
    EXPECT_EQ(Cli({"check", "--fail-level", "new"}).exitStatus, 0);
    const CliRun history = Cli({"history", "clients"});
    EXPECT_EQ(history.exitStatus, 0) << history.err;
    EXPECT_EQ(testsupport::ReadTsv(history.out).size(), 4U) << history.out;  // titles and three checks
}

// An analysis command records its run alike whether it keeps its list (the
// JSON list, whose error rows carry explanations) or writes its rows out as
// they come (TSV), keeping only the error rows: the same counts, and the
// second run finds nothing new.
TEST_F(CheckTest, AnAnalysisCommandRecordsItsRunWhetherItKeepsItsListOrNot) {
    db.Exec(kFixture);
    ASSERT_EQ(Cli({"clients"}).exitStatus, 1);
    ASSERT_EQ(Cli({"--format", "json", "clients"}).exitStatus, 1);
    const CliRun history = Cli({"history", "clients"});
    ASSERT_EQ(history.exitStatus, 0) << history.err;
    const std::vector<testsupport::Record> rows = testsupport::ReadTsv(history.out);
    ASSERT_EQ(rows.size(), 3U) << history.out;
    // Checked, Errors, New, Fixed, Accepted: the newest run first.
    const auto counts = [](const testsupport::Record& row) {
        return testsupport::Record(row.begin() + 4, row.begin() + 9);
    };
    EXPECT_EQ(counts(rows[2]), (testsupport::Record{"4", "1", "1", "0", "0"}));
    EXPECT_EQ(counts(rows[1]), (testsupport::Record{"4", "1", "0", "0", "0"}));
}

// The analyses of one subject are kept under it: the walk of a delegated
// role and the single object analysis of an object, each compared with its
// own previous run, and accepted as the others are.
TEST_F(CheckTest, AnAnalysisOfOneSubjectIsKeptUnderIt) {
    db.Exec(kFixture);
    struct Case {
        std::vector<std::string> command;
        const char* analysis;
    };
    const Case cases[] = {
        {{"delegated", "10"}, "delegated:10"},
        {{"object", "101"}, "object:101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analysis);
        ASSERT_LE(Cli(c.command).exitStatus, 1);
        ASSERT_LE(Cli(c.command).exitStatus, 1);
        const CliRun history = Cli({"history", c.analysis});
        ASSERT_EQ(history.exitStatus, 0) << history.err;
        const std::vector<testsupport::Record> rows = testsupport::ReadTsv(history.out);
        ASSERT_EQ(rows.size(), 3U) << history.out;  // titles and two runs
        for (std::size_t row = 1; row < rows.size(); ++row) {
            EXPECT_EQ(rows[row][1], c.analysis);
            EXPECT_EQ(rows[row][2], "cli");
        }
        EXPECT_EQ(rows[1][6], "0");  // nothing new in the second run
    }
    // The single object analysis of a role that is no longer live finds an
    // error; accepted, it passes.
    db.Exec("select kx.end_live(11);");
    const CliRun object = Cli({"object", "11"});
    ASSERT_EQ(object.exitStatus, 1) << object.out;
    ASSERT_EQ(Cli({"accept", "object:11", "11", "--reason", "known"}).exitStatus, 0);
    const CliRun accepted = Cli({"object", "11"});
    EXPECT_EQ(accepted.exitStatus, 0) << accepted.out;
    EXPECT_NE(accepted.out.find("Accepted\t"), std::string::npos) << accepted.out;
    EXPECT_EQ(accepted.out.find("Error\t"), std::string::npos) << accepted.out;
}

TEST_F(CheckTest, AnAcceptedFindingPassesUntilItsCellsChange) {
    db.Exec(kFixture);
    db.Exec(
        R"sql(delete from "References" where "Src" = 10 and "Dst" = 40;)sql");  // only client 101 is wrong
    EXPECT_EQ(Cli({"check"}).exitStatus, 1);

    const CliRun accept = Cli({"accept", "clients", "101", "--reason", "Bob leaves on Friday"});
    EXPECT_EQ(accept.exitStatus, 0) << accept.err;
    const nlohmann::json accepted = CheckJson();
    EXPECT_EQ(Cli({"check"}).exitStatus, 0);
    const nlohmann::json& row = Part(accepted, "clients")["errorRows"][0];
    EXPECT_EQ(row["status"], "Accepted");
    EXPECT_EQ(row["reason"], "Bob leaves on Friday");
    EXPECT_EQ(accepted["accepted"][0]["reason"], "Bob leaves on Friday");

    // The client's rule loses its policy reference: the finding is another one now.
    db.Exec(R"sql(delete from "References" where "Src" = 30 and "Dst" = 20;)sql");
    const nlohmann::json changed = CheckJson();
    for (const nlohmann::json& error : Part(changed, "clients")["errorRows"])
        EXPECT_EQ(error["status"], "Error");
    EXPECT_EQ(Cli({"check"}).exitStatus, 1);

    EXPECT_EQ(Cli({"unaccept", "clients", "101"}).exitStatus, 0);
    EXPECT_EQ(Cli({"unaccept", "clients", "101"}).exitStatus, 2);
    EXPECT_EQ(Cli({"accept", "clients", "4711", "--reason", "no such error"}).exitStatus, 2);
    EXPECT_EQ(Cli({"accept", "clients", "101"}).exitStatus, 2);  // no reason
}

// A single analysis command shows an accepted finding as the check does, in
// every output format: "Accepted" in place of "Error", not counted toward the
// exit status, and its repair statement still in the script; once its cells
// change it is an error again.
TEST_F(CheckTest, AnAnalysisCommandShowsAnAcceptedFindingInEveryFormat) {
    db.Exec(kFixture);
    struct Case {
        const char* analysis;
        const char* objectId;
        const char* repair;  // the insert its repair statement makes, if it has one
    };
    const Case cases[] = {
        {"clients", "101", "values (101, 11, 1)"},
        {"categories-protocols", "40", nullptr},  // an unexplained reference is not deleted
    };
    // The status of `objectId`'s row in a list printed in `format`.
    const auto statusOf = [](const std::string& out, const std::string& format, const std::string& objectId) {
        std::vector<testsupport::Record> records;
        if (format == "json") {
            const nlohmann::json list = testsupport::ReadJson(out);
            for (const nlohmann::json& row : list["rows"]) {
                if (row["ObjectID"] == objectId) return row["Status"].get<std::string>();
            }
            return std::string("no row");
        }
        std::string error;
        if (format == "csv") {
            EXPECT_TRUE(testsupport::ReadCsv(out, records, error)) << error;
        } else {
            records = testsupport::ReadTsv(out);
        }
        for (const testsupport::Record& record : records) {
            if (record.size() > 1 && record[1] == objectId) return record[0];
        }
        return std::string("no row");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analysis);
        ASSERT_EQ(Cli({"--expert", c.analysis}).exitStatus, 1);
        ASSERT_EQ(Cli({"accept", c.analysis, c.objectId, "--reason", "known"}).exitStatus, 0);
        for (const std::string format : {"tsv", "csv", "json"}) {
            SCOPED_TRACE(format);
            const fs::path script = Work() / (std::string(c.analysis) + "." + format + ".sql");
            const CliRun run = Cli({"--expert", "--format", format, "--script", script.string(), c.analysis});
            EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
            EXPECT_EQ(statusOf(run.out, format, c.objectId), "Accepted") << run.out;
            if (c.repair != nullptr) {
                EXPECT_NE(ReadBytes(script).find(c.repair), std::string::npos) << ReadBytes(script);
            }
        }
    }
    // Client 101's rule loses its policy reference: its finding is another one now.
    db.Exec(R"sql(delete from "References" where "Src" = 30 and "Dst" = 20;)sql");
    const CliRun changed = Cli({"--expert", "clients"});
    EXPECT_EQ(changed.exitStatus, 1);
    EXPECT_EQ(statusOf(changed.out, "tsv", "101"), "Error") << changed.out;
}

TEST_F(CheckTest, TheReportIsStrictHtmlWithEveryErrorRowEscaped) {
    db.Exec(kFixture);
    db.Exec(R"sql(delete from "References" where "Src" = 100 and "Dst" = 10;)sql");
    const fs::path report = Work() / "report.html";
    const CliRun run = Cli({"check", "--report", report.string()});
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    const std::string html = ReadBytes(report);
    EXPECT_EQ(Validate("html " + testsupport::ShellQuoted(report.string())), 0);
    for (const char* id : {"100", "101", "40"})
        EXPECT_NE(html.find(std::string("<td>") + id + "</td>"), std::string::npos) << id;
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("CN=Mallory &lt;script&gt;alert(1)&lt;/script&gt; &amp; Co"), std::string::npos);
    EXPECT_NE(html.find("insert into"), std::string::npos);  // the repair script

    const fs::path redacted = Work() / "redacted.html";
    ASSERT_EQ(Cli({"check", "--report", redacted.string(), "--redact"}).exitStatus, 1);
    const std::string hidden = ReadBytes(redacted);
    EXPECT_EQ(Validate("html " + testsupport::ShellQuoted(redacted.string())), 0);
    for (const char* name :
         {"Mallory", "Secretname", "Hiddenname", "privatenet", "Secretcategory", "/Categories"})
        EXPECT_EQ(hidden.find(name), std::string::npos) << name;
    EXPECT_NE(hidden.find("<td>101</td>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Excluded findings</h2>\n<p>None.</p>"), std::string::npos);

    // An object the configuration excludes: its row marked as an accepted
    // one is, counted apart in the summary, listed with its reason (which the
    // redacted page leaves out).
    const fs::path config = Work() / "check.conf";
    testsupport::WriteBytes(config, "[exclude clients]\n101 = kept on purpose <for now>\n");
    for (const bool redact : {false, true}) {
        SCOPED_TRACE(redact ? "redacted" : "full");
        const fs::path excluded = Work() / "excluded.html";
        std::vector<std::string> words{"check", "--config", config.string(), "--report", excluded.string()};
        if (redact) words.push_back("--redact");
        ASSERT_EQ(Cli(words).exitStatus, 1);
        const std::string page = ReadBytes(excluded);
        EXPECT_EQ(Validate("html " + testsupport::ShellQuoted(excluded.string())), 0);
        EXPECT_NE(page.find("<th>Accepted</th><th>Excluded</th>"), std::string::npos);
        // Clients: 2 errors, neither new, none accepted, 1 excluded.
        EXPECT_NE(page.find("<td>2</td><td>0</td><td>0</td><td>1</td>"), std::string::npos) << page;
        EXPECT_NE(page.find(".excluded{"), std::string::npos);
        EXPECT_NE(page.find("<tr class=\"excluded\"><td></td><td>Excluded</td><td>101</td>"),
                  std::string::npos)
            << page;
        EXPECT_EQ(page.find("<tr class=\"excluded\"><td></td><td>Excluded</td><td>100</td>"),
                  std::string::npos);
        const std::string listed = "<tr><td>clients</td><td>101</td><td>Directory</td><td>";
        EXPECT_NE(
            page.find(listed + (redact ? "(redacted)" : "kept on purpose &lt;for now&gt;") + "</td></tr>"),
            std::string::npos)
            << page;
        EXPECT_EQ(page.find("kept on purpose") == std::string::npos, redact);
    }
}

TEST_F(CheckTest, TheJsonDocumentValidatesAgainstItsSchema) {
    db.Exec(kFixture);
    Cli({"check"});
    db.Exec(R"sql(select kx.ref(101, 11); delete from "References" where "Src" = 102 and "Dst" = 10;)sql");
    ASSERT_EQ(
        Cli({"accept", "categories-protocols", "40", "--reason", "tracked in \"ticket\" 12"}).exitStatus, 0);
    const CliRun run = Cli({"check", "--format", "json", "--delegated"});
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    const fs::path file = Work() / "check.json";
    testsupport::WriteBytes(file, run.out);
    EXPECT_EQ(Validate("json " + testsupport::ShellQuoted(file.string()) + " " +
                       testsupport::ShellQuoted(KESTRANE_CHECK_SCHEMA)),
              0);
    const nlohmann::json report = testsupport::ReadJson(run.out);
    EXPECT_EQ(report["schema"], 1);
    // --delegated walks each role: 10 and 11.
    EXPECT_EQ(Part(report, "delegated:10")["end"], "complete");
    EXPECT_EQ(Part(report, "delegated:11")["end"], "complete");
}

TEST_F(CheckTest, NagiosLineAndStatus) {
    struct Case {
        const char* name;
        const char* setup;
        std::vector<std::string> extra;
        int status;
        const char* start;
    };
    const Case cases[] = {
        {"clean",
         "select kx.ref(101, 11); delete from \"References\" where \"Src\" = 10 and \"Dst\" = 40;",
         {},
         0,
         "KESTRANE OK: 0 errors (0 new) | clients_errors=0;;0 categories_protocols_errors=0;;0"},
        {"errors",
         "",
         {},
         2,
         "KESTRANE CRITICAL: 2 errors (2 new) | clients_errors=1;;0 categories_protocols_errors=1;;0"},
        {"accepted only",
         "",
         {"accept"},
         1,
         "KESTRANE WARNING: 0 errors (0 new, 1 accepted) | clients_errors=0;;0"},
        {"no new error", "", {"--fail-level", "new"}, 1, "KESTRANE WARNING: 2 errors (0 new) |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestDb fresh;
        fresh.Exec(kFixture);
        if (c.setup[0] != '\0') fresh.Exec(c.setup);
        const fs::path work = dir.Path() / c.name;
        const auto cli = [&](const std::vector<std::string>& words) {
            return testsupport::RunCli(KESTRANE_CLI_PATH, fresh.Name(), ShellWords(words), work, true);
        };
        std::vector<std::string> words = {"check", "--format", "nagios"};
        if (!c.extra.empty() && c.extra[0] == "accept") {
            cli({"check"});
            fresh.Exec(R"sql(delete from "References" where "Src" = 10 and "Dst" = 40;)sql");
            ASSERT_EQ(cli({"accept", "clients", "101", "--reason", "known"}).exitStatus, 0);
        } else if (!c.extra.empty()) {
            cli({"check"});
            words.insert(words.end(), c.extra.begin(), c.extra.end());
        }
        const CliRun run = cli(words);
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(c.start, 0), 0U) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
    // No server on the port: UNKNOWN.
    const CliRun lost = testsupport::RunCli(KESTRANE_CLI_PATH, db.Name(), "check --format nagios -p 1",
                                            dir.Path() / "unknown");
    EXPECT_EQ(lost.exitStatus, 3) << lost.err;
    EXPECT_EQ(lost.out.rfind("KESTRANE UNKNOWN: ", 0), 0U) << lost.out;
}

// The check's connections wait for a lock that another session holds, and
// one of them breaks (the session's own, the first one opened, or one opened
// beside it), or Ctrl-C comes: the others stop at once although the lock is
// still held (UNKNOWN after a lost connection, 130 after Ctrl-C), and the
// metrics of the last complete check stay.
TEST_F(CheckTest, ALostConnectionOrCtrlCStopsEveryConnectionAndLeavesTheMetrics) {
    db.Exec(kFixture);
    const fs::path prom = Work() / "kestrane.prom";
    ASSERT_EQ(Cli({"check", "--prometheus", prom.string()}).exitStatus, 1);
    const std::string before = ReadBytes(prom);

    enum class Stop { SessionLost, BesideLost, CtrlC };
    struct Case {
        const char* name;
        Stop stop;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"the session's connection is lost", Stop::SessionLost, 3,
         "KESTRANE UNKNOWN: incomplete: the connection to the database was lost\n"},
        {"a connection beside it is lost", Stop::BesideLost, 3,
         "KESTRANE UNKNOWN: incomplete: the connection to the database was lost\n"},
        {"Ctrl-C", Stop::CtrlC, 130, "KESTRANE UNKNOWN: incomplete: the check was cancelled\n"},
    };
    db::Connection observer = testsupport::OpenConnection("postgres");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Connection holder = testsupport::OpenConnection(db.Name());
        ASSERT_TRUE(holder.Query(db::Sql("begin")).CommandOk());
        ASSERT_TRUE(holder.Query(db::Sql("lock table \"References\" in access exclusive mode")).CommandOk());
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, db.Name(),
                                    {"check", "--format", "nagios", "--prometheus", prom.string()},
                                    dir.Path() / "stopped");
        // The check's sessions, the first opened first, once the first and at
        // least one other wait for the lock.
        std::vector<std::pair<std::string, bool>> sessions;
        for (int i = 0; i < 1000; ++i) {
            const db::Result rows = observer.QueryParams(
                db::Fragment(
                    "select pid, wait_event_type is not distinct from 'Lock' from pg_stat_activity "
                    "where application_name = 'kestrane-cli' and datname = $1 order by backend_start"),
                {db.Name()});
            sessions.clear();
            for (int r = 0; rows.TuplesOk() && r < rows.Rows(); ++r)
                sessions.emplace_back(rows.Text(r, 0), rows.Text(r, 1) == "t");
            const auto waiting = std::count_if(sessions.begin(), sessions.end(),
                                               [](const auto& session) { return session.second; });
            if (waiting >= 2 && sessions.front().second) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(sessions.size(), 2U);
        ASSERT_TRUE(sessions.front().second) << "the session's connection does not wait for the lock";
        if (c.stop == Stop::CtrlC) {
            kill(cli.Pid(), SIGINT);
        } else {
            // Beside it: the last opened of those that wait (one that does not
            // may have no analysis left to run).
            std::string pid = sessions.front().first;
            if (c.stop == Stop::BesideLost) {
                for (std::size_t s = 1; s < sessions.size(); ++s) {
                    if (sessions[s].second) pid = sessions[s].first;
                }
                ASSERT_NE(pid, sessions.front().first);
            }
            EXPECT_TRUE(
                observer.QueryParams(db::Fragment("select pg_terminate_backend($1::int)"), {pid}).TuplesOk());
        }
        // Waited for while the lock is still held: every connection stopped by itself.
        const CliRun run = cli.Wait();
        ASSERT_TRUE(holder.Query(db::Sql("rollback")).CommandOk());
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(ReadBytes(prom), before);
    }
}

TEST_F(CheckTest, PrometheusFileParsesAndIsNeverSeenHalfWritten) {
    db.Exec(kFixture);
    const fs::path prom = Work() / "kestrane.prom";
    ASSERT_EQ(Cli({"check", "--prometheus", prom.string()}).exitStatus, 1);
    EXPECT_EQ(Validate("prom " + testsupport::ShellQuoted(prom.string())), 0);
    const std::string text = ReadBytes(prom);
    EXPECT_NE(text.find("kestrane_findings{database=\"" + db.Name() +
                        "\",analysis=\"clients\",status=\"error\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("101"), std::string::npos);
    const std::string clients =
        "kestrane_findings{database=\"" + db.Name() + "\",analysis=\"clients\",status=\"";
    EXPECT_NE(text.find(clients + "excluded\"} 0\n"), std::string::npos) << text;

    // An object the configuration excludes leaves the errors and counts as
    // excluded, as an accepted finding counts as accepted.
    const fs::path config = Work() / "check.conf";
    testsupport::WriteBytes(config, "[exclude clients]\n101 = kept on purpose\n");
    const fs::path excludedProm = Work() / "excluded.prom";
    ASSERT_EQ(Cli({"check", "--config", config.string(), "--prometheus", excludedProm.string()}).exitStatus,
              1);
    EXPECT_EQ(Validate("prom " + testsupport::ShellQuoted(excludedProm.string())), 0);
    const std::string excluded = ReadBytes(excludedProm);
    for (const char* line : {"error\"} 0\n", "accepted\"} 0\n", "excluded\"} 1\n"})
        EXPECT_NE(excluded.find(clients + line), std::string::npos) << line << excluded;

    // A reader that keeps reading while checks rewrite the file sees a whole file each time.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::ifstream in(prom, std::ios::binary);
            const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++reads;
            if (seen.find("kestrane_last_check_success_timestamp_seconds{") == std::string::npos ||
                seen.back() != '\n')
                ++torn;
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Cli({"check", "--prometheus", prom.string()}).exitStatus, 1);
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(CheckTest, ACorruptHistoryIsSetAsideOnceAndTheCheckRuns) {
    db.Exec(kFixture);
    Cli({"check"});
    const fs::path history = Work() / "data" / "kestrane" / "history.sqlite3";
    ASSERT_TRUE(fs::exists(history));
    testsupport::WriteBytes(history, std::string(4096, 'x'));
    const CliRun run = Cli({"check"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out.rfind("clients: 4 checked, 1 error (1 new, 0 accepted)", 0), 0U) << run.out;
    // One message, naming the file and where it went.
    EXPECT_EQ(run.err.rfind("message: The history file " + history.string() + " could not be read (", 0), 0U)
        << run.err;
    EXPECT_EQ(run.err.find("message: ", 1), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("set aside as " + history.string() + ".corrupt-"), std::string::npos) << run.err;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(history.parent_path()))
        aside += entry.path().filename().string().starts_with("history.sqlite3.corrupt-") ? 1 : 0;
    EXPECT_EQ(aside, 1);
    // The new file holds the check, and the next check says nothing about it.
    const CliRun next = Cli({"check"});
    EXPECT_EQ(next.err.find("history"), std::string::npos) << next.err;
    EXPECT_EQ(next.out.rfind("clients: 4 checked, 1 error (0 new, 0 accepted)", 0), 0U) << next.out;
}

// The history file as another program opens it.
using SqliteFile = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
SqliteFile OpenSqlite(const fs::path& path) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    return SqliteFile(raw, &sqlite3_close);
}
long long Count(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return -1;
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
}

// Another program holds the history locked for longer than the busy timeout
// while a check runs: the check waits, runs to its end without the history,
// says so once, and leaves the file with every run and acceptance it held;
// the next check compares with them.
TEST_F(CheckTest, AHistoryHeldByAnotherProgramIsWaitedForThenLeftWhole) {
    db.Exec(kFixture);
    Cli({"check"});
    ASSERT_EQ(Cli({"accept", "categories-protocols", "40", "--reason", "known"}).exitStatus, 0);
    const fs::path history = Work() / "data" / "kestrane" / "history.sqlite3";
    long long kept = 0;
    {
        const SqliteFile other = OpenSqlite(history);
        kept = Count(other.get(), "select count(*) from runs");
        ASSERT_EQ(sqlite3_exec(other.get(), "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        const CliRun run = Cli({"check"});
        sqlite3_exec(other.get(), "commit", nullptr, nullptr, nullptr);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        // Without the history every error counts as new and none as accepted.
        EXPECT_EQ(run.out.rfind("clients: 4 checked, 1 error (1 new, 0 accepted)", 0), 0U) << run.out;
        EXPECT_EQ(run.err.rfind("message: The history file " + history.string() +
                                    " cannot be used (database is locked); this run is not recorded.",
                                0),
                  0U)
            << run.err;
        EXPECT_EQ(run.err.find("message: ", 1), std::string::npos) << run.err;
        EXPECT_NE(run.log.find("Health check complete"), std::string::npos) << run.log;
    }
    const SqliteFile after = OpenSqlite(history);
    EXPECT_EQ(Count(after.get(), "select count(*) from runs"), kept);
    EXPECT_EQ(Count(after.get(), "select count(*) from accepted"), 1);
    for (const auto& entry : fs::directory_iterator(history.parent_path())) EXPECT_EQ(entry.path(), history);
    const CliRun next = Cli({"check"});
    EXPECT_EQ(next.err.find("history"), std::string::npos) << next.err;
    EXPECT_EQ(next.out.rfind("clients: 4 checked, 1 error (0 new, 0 accepted)", 0), 0U) << next.out;
    EXPECT_NE(next.out.find("categories-protocols: 1 checked, 1 error (0 new, 1 accepted)"),
              std::string::npos)
        << next.out;
}

// A client's name holds the old cell separators, terminal commands and a
// line break. The JSON document keeps it in its column; the tab-separated
// list and explain show every control character escaped; the history gives
// it back in the "fixed since" row; a redacted report leaves it out.
TEST_F(CheckTest, ANameHoldingControlCharactersKeepsItsColumnAndReachesNoTerminal) {
    db.Exec(kFixture);
    const std::string name =
        "CN=Bob\x1f"
        "Secret\x1e"
        "name\x1b[2J\x07\r\nOU=Staff";
    ASSERT_TRUE(db.Exec(R"sql(
        update "VTX_DirectoryObjects" set "Name" = E'CN=Bob\x1fSecret\x1ename\x1b[2J\x07\r\nOU=Staff'
            where "Name" = 'CN=Bob Secretname,OU=Staff';
        update "VersionedObjects" set "AuditName" = "AuditName" || E'\x1b[2J\x07\x1f';
    )sql"));
    const nlohmann::json first = CheckJson();
    const nlohmann::json& errors = Part(first, "clients")["errorRows"];
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0]["cells"]["Name"], name);
    EXPECT_EQ(errors[0]["cells"]["RoleID"], "11");

    const auto raw = [](const std::string& text) {
        return text.find_first_of(std::string("\x1b\x07\x1f\x1e\r", 5)) != std::string::npos;
    };
    const CliRun tsv = Cli({"clients"});
    EXPECT_FALSE(raw(tsv.out)) << tsv.out;
    EXPECT_NE(tsv.out.find("CN=Bob\\x1FSecret\\x1Ename\\x1B[2J\\x07\\r\\nOU=Staff\n"), std::string::npos)
        << tsv.out;
    bool found = false;
    for (const testsupport::Record& record : testsupport::ReadTsv(tsv.out)) found |= record.back() == name;
    EXPECT_TRUE(found) << tsv.out;

    const CliRun explain = Cli({"explain", "clients", "101"});
    EXPECT_EQ(explain.exitStatus, 1) << explain.err;
    EXPECT_FALSE(raw(explain.out)) << explain.out;
    EXPECT_NE(explain.out.find("\\x1B[2J\\x07\\x1F"), std::string::npos) << explain.out;

    db.Exec("select kx.ref(101, 11);");
    const fs::path redacted = Work() / "redacted.html";
    const CliRun second = Cli({"check", "--format", "json", "--report", redacted.string(), "--redact"});
    ASSERT_EQ(second.exitStatus, 1) << second.err;
    const nlohmann::json report = testsupport::ReadJson(second.out);
    const nlohmann::json& fixed = Part(report, "clients")["fixedRows"];
    ASSERT_EQ(fixed.size(), 1U);
    EXPECT_EQ(fixed[0]["objectId"], "101");
    EXPECT_EQ(fixed[0]["cells"]["Name"], name);
    EXPECT_EQ(fixed[0]["cells"]["RoleID"], "11");
    const std::string hidden = ReadBytes(redacted);
    EXPECT_NE(hidden.find("<td>101</td>"), std::string::npos);
    for (const char* secret : {"Secret", "Staff", "Mallory"})
        EXPECT_EQ(hidden.find(secret), std::string::npos) << secret;
}

// A reason and a role name with a line break of their own, and what looks
// like the next line's time: the log keeps one line for each entry.
TEST_F(CheckTest, TextWithLineBreaksStaysOnItsLogLine) {
    db.Exec(kFixture);
    ASSERT_TRUE(db.Exec(R"sql(
        update "VTX_Roles" set "Name" = E'en-US,Sales\r\n12/15/2026 09:00:00  Forged role'
            where "ObjectPath" = '/Roles/10';
    )sql"));
    Cli({"check"});
    const CliRun accept =
        Cli({"accept", "clients", "101", "--reason", "ok\r\n12/15/2026 09:00:00  Forged reason\n\x1b[2J"});
    ASSERT_EQ(accept.exitStatus, 0) << accept.err;
    const CliRun delegated = Cli({"delegated", "10"});
    ASSERT_LE(delegated.exitStatus, 1) << delegated.err;
    const std::string log = ReadBytes(Work() / "Kestrane.log");
    EXPECT_NE(log.find("ok\\r\\n12/15/2026 09:00:00  Forged reason\\n\\x1B[2J\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Sales\\r\\n12/15/2026 09:00:00  Forged role\" analyzed complete\r\n"),
              std::string::npos)
        << log;
    const std::regex entry(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  [^\r\n\x1b]*)");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < log.size(); ++lines) {
        const std::size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << log;
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, entry)) << line;
        EXPECT_NE(line.find("  Forged"), 19U) << line;
        start = end + 2;
    }
    EXPECT_GT(lines, 5U);
}

}  // namespace
}  // namespace kestrane::check_test
