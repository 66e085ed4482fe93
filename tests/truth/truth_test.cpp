// A failed read is never "Ok": a login role without the right to read one
// view, and a statement that runs into statement_timeout, each in both fact
// sources, with the rows' verdicts, the exit status, the server's reasons on
// stderr, the check's Nagios line and JSON, and a history that keeps nothing
// of the incomplete run. Then progress that counts each pass to its own
// total, and the Nagios lines of a check that cannot connect and of one with
// an accepted finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "filters/FilterAnalysis.h"
#include "services/HealthCheck.h"
#include "services/Session.h"
#include "tests/support/CliRun.h"
#include "tests/support/Readers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::truth_test {
namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;
using testsupport::Record;
using testsupport::ShellWords;

// Three top-level categories, two with a keyword each, and a protocol.
// Category 1200 has lost the reference from its keyword: the one error.
constexpr const char* kFixture = R"sql(
select kx.category(1000), kx.keyword(400, 1000);
select kx.category(1100);
select kx.category(1200), kx.keyword(420, 1200);
select kx.protocol(2001);
select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_directory(100, 10, 30);
select kx.sync_references();
delete from "References" where "Src" = 420;
)sql";

// The keyword statement about category 1000 alone sleeps on the server: with
// a statement_timeout of a second it is refused, the others are answered.
constexpr const char* kStallOnCategory1000 = R"sql(
create function public.kx_stall() returns integer language sql volatile as $$
    select 0 from pg_sleep(60)
$$;
create or replace view "View_VTX_Keywords" as
    select v."ObjectID" + case when b."CategoryID" = 1000 then public.kx_stall() else 0 end as "ObjectID",
           b."CategoryID"
    from "VTX_Keywords" b join "Versions" v on v."ID" = b."VersionID"
    where v."EndViewID" = 2147483647;
)sql";

constexpr const char* kPassword = "kx-truth";

// The rows of a categories-protocols list by ObjectID: status, theory, fact, balance.
std::map<std::string, Record> RowsById(const std::string& out) {
    std::map<std::string, Record> rows;
    for (const Record& record : testsupport::ReadTsv(out)) {
        if (record.size() < 8 || record[0] == "Status") continue;
        rows[record[1]] = {record[0], record[5], record[6], record[7]};
    }
    return rows;
}

// The lines of `text` that contain `part`.
long CountLines(const std::string& text, const std::string& part) {
    long count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

class RefusedStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok());
        ASSERT_TRUE(db.Exec(kFixture));
    }
    void TearDown() override {
        if (!role.empty()) db.Exec("drop owned by " + role + "; drop role " + role + ";");
    }

    // A login role that reads everything but "View_VTX_Keywords".
    void MakeRoleWithoutKeywords() {
        role = db.Name() + "_reader";
        ASSERT_TRUE(db.Exec("create role " + role + " login password '" + kPassword +
                            "'; grant usage on schema public to " + role +
                            "; grant select on all tables in schema public to " + role +
                            "; revoke select on \"View_VTX_Keywords\" from " + role + ";"));
    }

    // kestrane-cli as the role (when there is one) in the test's work directory, which keeps its history.
    CliRun Cli(std::vector<std::string> words) {
        std::string first;
        if (!role.empty()) {
            words.insert(words.begin(), {"-U", role});
            first = std::string("export PGPASSWORD=") + kPassword;
        }
        return testsupport::RunCli(KESTRANE_CLI_PATH, db.Name(), ShellWords(words), dir.Path() / "work", true,
                                   first);
    }
    // The runs the history keeps of `analysis`.
    std::size_t KeptRuns(const std::string& analysis) {
        const CliRun history = Cli({"history", analysis});
        EXPECT_EQ(history.exitStatus, 0) << history.err;
        const std::vector<Record> lines = testsupport::ReadTsv(history.out);
        return lines.empty() ? 0 : lines.size() - 1;  // the titles first
    }

    // Runs categories-protocols in both sources and checks what a run whose
    // keyword statements of `unread` categories failed tells: those rows are
    // "Error" with empty theory and balance, the others keep their verdicts,
    // one line on stderr tells the reason in plain words with its SQLSTATE,
    // the exit status is 2, the log says incomplete, and the history keeps
    // nothing of it.
    void ExpectIncompleteRuns(const std::vector<std::string>& unread, const std::string& plainWords,
                              const std::string& sqlState) {
        for (const bool exact : {false, true}) {
            SCOPED_TRACE(exact ? "exact" : "snapshot");
            std::vector<std::string> words = {"categories-protocols"};
            if (exact) words.push_back("--exact");
            const CliRun run = Cli(words);
            EXPECT_EQ(run.exitStatus, 2) << run.err;
            std::map<std::string, Record> rows = RowsById(run.out);
            ASSERT_EQ(rows.size(), 4U) << run.out;
            for (const std::string& id : unread) {
                // The stored sum was read; the theory and so the balance were not.
                EXPECT_EQ(rows[id][0], "Error") << id;
                EXPECT_EQ(rows[id][1], "") << id;
                EXPECT_NE(rows[id][2], "") << id;
                EXPECT_EQ(rows[id][3], "") << id;
                rows.erase(id);
            }
            // The rows whose statements were answered keep their verdicts.
            for (const auto& [id, row] : rows) {
                EXPECT_EQ(row[0], id == "1200" ? "Error" : "Ok") << id;
                EXPECT_FALSE(row[3].empty()) << id;
            }
            EXPECT_EQ(CountLines(run.err, "kestrane-cli: server: " + plainWords), 1) << run.err;
            EXPECT_EQ(CountLines(run.err, "SQLSTATE " + sqlState), 1) << run.err;
            EXPECT_NE(run.log.find("Category and Protocol analysis incomplete"), std::string::npos)
                << run.log;
            EXPECT_EQ(run.log.find("Category and Protocol analyzed complete"), std::string::npos) << run.log;
        }
        EXPECT_EQ(KeptRuns("categories-protocols"), 0U);

        // The check says UNKNOWN for the analysis, on the Nagios line and in
        // JSON, and keeps only the analyses that completed.
        const CliRun nagios = Cli({"check", "--format", "nagios"});
        EXPECT_EQ(nagios.exitStatus, 3) << nagios.err;
        EXPECT_EQ(nagios.out.rfind("KESTRANE UNKNOWN: incomplete: the server refused statements: "
                                   "categories-protocols: " +
                                       plainWords,
                                   0),
                  0U)
            << nagios.out;
        EXPECT_NE(nagios.out.find("SQLSTATE " + sqlState), std::string::npos) << nagios.out;
        const CliRun json = Cli({"check", "--format", "json"});
        EXPECT_EQ(json.exitStatus, 2) << json.err;
        const nlohmann::json report = testsupport::ReadJson(json.out);
        ASSERT_FALSE(report.is_discarded()) << json.out;
        EXPECT_EQ(report["end"], "unknown");
        // The internal error scan reads "View_VTX_Keywords" too; clients and
        // filters do not.
        for (const nlohmann::json& part : report["analyses"]) {
            const bool refused =
                part["analysis"] == "categories-protocols" || part["analysis"] == "internal-errors";
            EXPECT_EQ(part["end"], refused ? "unknown" : "complete") << part["analysis"];
            EXPECT_EQ(part["failures"].size(), refused ? 1U : 0U) << part["analysis"];
            if (refused) {
                EXPECT_EQ(part["failures"][0]["sqlState"], sqlState);
            }
        }
        EXPECT_EQ(KeptRuns("categories-protocols"), 0U);
        EXPECT_EQ(KeptRuns("clients"), 2U);
    }

    testsupport::TestDb db;
    testsupport::TempDir dir{"truth"};
    std::string role;
};

// A role without SELECT on "View_VTX_Keywords": no category's theory can be
// counted, so no category is "Ok"; the protocol's theory needs no keyword.
TEST_F(RefusedStatements, AMissingRightLeavesNoCategoryOk) {
    MakeRoleWithoutKeywords();
    ExpectIncompleteRuns({"1000", "1100", "1200"}, "no permission to read: ", "42501");

    // With the right back the same role's run completes and is kept.
    ASSERT_TRUE(db.Exec("grant select on \"View_VTX_Keywords\" to " + role + ";"));
    const CliRun whole = Cli({"categories-protocols"});
    EXPECT_EQ(whole.exitStatus, 1) << whole.err;
    EXPECT_EQ(RowsById(whole.out)["1000"], (Record{"Ok", "1", "1", "0"}));
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(KeptRuns("categories-protocols"), 1U);
}

// One statement runs into statement_timeout: its category alone is "Error"
// with empty cells, and the run is incomplete.
TEST_F(RefusedStatements, AStatementTimeoutLeavesItsRowUndecided) {
    ASSERT_TRUE(db.Exec(kStallOnCategory1000));
    ASSERT_TRUE(db.Exec("alter database " + db.Name() + " set statement_timeout = '1s';"));
    ExpectIncompleteRuns({"1000"}, "timed out (statement_timeout", "57014");
}

// ---- Progress ----------------------------------------------------------------------

// Every progress report of a run, as the sink gets it.
class ProgressRecord : public analyses::FindingSink {
  public:
    struct Report {
        std::string pass;
        long long done;
        long long total;
    };
    void Add(analyses::Finding) override {}
    void Pass(const char* name) override { m_pass = name; }
    void Progress(long long done, long long total) override { reports.push_back({m_pass, done, total}); }

    std::vector<Report> reports;

  private:
    std::string m_pass;
};

// Each pass counts from 0 to its own total, known before its first report:
// the bar never runs backwards or past its end, and the passes follow in order.
TEST(Progress, EachPassCountsToItsOwnTotal) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
        select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 30), kx.client_directory(102, 10, 30);
        select kx.client_network(200, 10, 30), kx.client_network(201, 10, 30);
        select kx.category(12), kx.category(13), kx.category(14), kx.category_disposition(40);
        select kx.protocol(2001), kx.protocol_disposition(41);
        select kx.category_set(301, '12,40', 40), kx.protocol_set(401, '2001,41', 41);
        select kx.sync_references();
    )sql"));
    struct Case {
        const char* name;
        analyses::RunEnd (*run)(analyses::AnalysisContext&);
        std::vector<std::pair<std::string, long long>> passes;
    };
    const Case cases[] = {
        {"clients", analyses::AnalyzeClients, {{"directory objects", 3}, {"networks", 2}}},
        {"categories-protocols", analyses::AnalyzeCategoriesProtocols, {{"categories", 3}, {"protocols", 1}}},
        {"filters", analyses::AnalyzeFilterSets, {{"category sets", 1}, {"protocol sets", 1}}},
    };
    db::Connection connection =
        db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", db.Name(), "postgres", ""});
    ASSERT_TRUE(connection.Ok());
    for (const Case& c : cases) {
        for (const analyses::FactSource source :
             {analyses::FactSource::Snapshot, analyses::FactSource::Exact}) {
            SCOPED_TRACE(std::string(c.name) +
                         (source == analyses::FactSource::Exact ? " exact" : " snapshot"));
            ProgressRecord sink;
            analyses::AnalysisContext ctx(connection, true, sink, nullptr, source);
            ASSERT_EQ(c.run(ctx), analyses::RunEnd::Complete);
            std::vector<std::pair<std::string, long long>> passes;
            for (std::size_t i = 0; i < sink.reports.size(); ++i) {
                const ProgressRecord::Report& report = sink.reports[i];
                const bool first = i == 0 || sink.reports[i - 1].pass != report.pass;
                if (first) {
                    EXPECT_EQ(report.done, 0);
                    passes.emplace_back(report.pass, report.total);
                } else {
                    EXPECT_EQ(report.total, sink.reports[i - 1].total);
                    EXPECT_EQ(report.done, sink.reports[i - 1].done + 1);
                }
                EXPECT_LE(report.done, report.total);
                // A pass ends at its total before the next one begins.
                const bool last = i + 1 == sink.reports.size() || sink.reports[i + 1].pass != report.pass;
                if (last) {
                    EXPECT_EQ(report.done, report.total);
                }
            }
            EXPECT_EQ(passes, c.passes);
        }
    }
}

// The check counts analyses ended of the analyses it runs, from the start:
// never backwards, never past the total, whatever the passes of each.
TEST(Progress, TheCheckCountsItsAnalyses) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec(kFixture));
    testsupport::TempDir dir("truth-progress");
    Session session((dir.Path() / "Kestrane.log").string());
    session.Attach(
        db::Connection::Open({"127.0.0.1", testsupport::TestPort(), "", "", db.Name(), "postgres", ""}),
        ConnectionType::LocalHost);
    ASSERT_TRUE(session.Connected());
    std::vector<std::pair<long long, long long>> seen;
    RunWatch watch;
    watch.wait = SleepingWaiter();
    watch.progress = [&seen](long long done, long long total, const std::string&) {
        if (seen.empty() || seen.back() != std::make_pair(done, total)) seen.emplace_back(done, total);
    };
    Notices notices;
    const CheckResult result = RunHealthCheck(session, {}, watch, notices);
    ASSERT_EQ(result.end, analyses::RunEnd::Complete);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, 4);
        EXPECT_LE(seen[i].first, seen[i].second);
        if (i > 0) {
            EXPECT_GE(seen[i].first, seen[i - 1].first);
        }
    }
    EXPECT_EQ(seen.back().first, 4);
}

// ---- Nagios ---------------------------------------------------------------------------

// The first line carries why the check could not run, and its counts agree
// with the perfdata: the headline counts the errors not accepted, as the
// perfdata does, and names the accepted ones beside them.
TEST(Nagios, TheLineTellsWhyAndCountsWhatThePerfdataCounts) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec(kFixture));
    ASSERT_TRUE(db.Exec("delete from \"References\" where \"Src\" = 100;"));  // client 100: a second error
    testsupport::TempDir dir("truth-nagios");
    const auto cli = [&](const std::string& words) {
        return testsupport::RunCli(KESTRANE_CLI_PATH, db.Name(), words, dir.Path() / "work", true);
    };

    const CliRun refused = cli("check --format nagios -p 1");
    EXPECT_EQ(refused.exitStatus, 3);
    EXPECT_EQ(refused.out.rfind("KESTRANE UNKNOWN: could not connect to the database: ", 0), 0U)
        << refused.out;
    EXPECT_NE(refused.out.find("port 1 failed"), std::string::npos) << refused.out;
    EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << refused.out;

    ASSERT_EQ(cli("check").exitStatus, 1);
    ASSERT_EQ(cli("accept clients 100 --reason known").exitStatus, 0);
    const CliRun accepted = cli("check --format nagios");
    EXPECT_EQ(accepted.exitStatus, 2) << accepted.err;
    std::smatch headline;
    ASSERT_TRUE(std::regex_search(accepted.out, headline,
                                  std::regex("^KESTRANE CRITICAL: ([0-9]+) errors? "
                                             "\\(0 new, 1 accepted\\) \\|")))
        << accepted.out;
    long long perfdata = 0;
    const std::regex errors("[a-z_]+_errors=([0-9]+);;0");
    for (auto it = std::sregex_iterator(accepted.out.begin(), accepted.out.end(), errors);
         it != std::sregex_iterator(); ++it)
        perfdata += std::stoll((*it)[1].str());
    EXPECT_EQ(std::stoll(headline[1].str()), perfdata) << accepted.out;
    EXPECT_EQ(perfdata, 1) << accepted.out;  // category 1200; client 100 is accepted
    EXPECT_NE(accepted.out.find(" accepted=1 "), std::string::npos) << accepted.out;
}

}  // namespace
}  // namespace kestrane::truth_test
