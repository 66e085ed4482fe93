// kestrane-cli check's own options as a process against a database of its
// own: --only, --warning and --critical at their boundaries, --timeout
// against a server that never answers and against an analysis that waits for
// a lock, and the configuration file (good, malformed, an unknown analysis,
// the command line over it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/Readers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::check_options_test {
namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;
using testsupport::ShellWords;

// Four clients, client 101 without its role reference, and a category that
// role 10 refers to although nothing should: two errors, one of clients and
// one of categories-protocols.
constexpr const char* kFixture = R"sql(
select kx.role(10), kx.role(11), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'CN=Alice');
select kx.client_directory(101, 11, 30, 'CN=Bob');
select kx.client_directory(102, 10, 30, 'CN=Carol');
select kx.client_network(200, 10, 30, 'net-200');
select kx.category(40, 0, 'Somecategory');
select kx.sync_references();
delete from "References" where "Src" = 101 and "Dst" = 11;
select kx.ref(10, 40);
)sql";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class CheckOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok());
        ASSERT_TRUE(db.Exec(kFixture));
    }

    // kestrane-cli in a work directory of its own for each `name` (kept, so a
    // configuration file put there first is found).
    CliRun Cli(const std::string& name, const std::vector<std::string>& words) {
        fs::create_directories(dir.Path() / name);
        return testsupport::RunCli(KESTRANE_CLI_PATH, db.Name(), ShellWords(words), dir.Path() / name, true);
    }
    // Writes `text` as the file kestrane-cli finds by itself in work directory `name`.
    fs::path PutConfig(const std::string& name, const std::string& text) {
        const fs::path path = dir.Path() / name / "config" / "kestrane" / "check.conf";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // The analyses of a JSON check, in the order reported.
    static std::vector<std::string> Analyses(const CliRun& run) {
        std::vector<std::string> keys;
        const nlohmann::json report = testsupport::ReadJson(run.out);
        for (const nlohmann::json& part : report["analyses"]) keys.push_back(part["analysis"]);
        return keys;
    }

    testsupport::TestDb db;
    testsupport::TempDir dir{"checkopt"};
};

TEST_F(CheckOptionsTest, OnlyRunsTheAnalysesNamedInTheCheckOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::vector<std::string> analyses;
        const char* err;
    };
    const Case cases[] = {
        {"all", {}, 1, {"clients", "categories-protocols", "filters", "internal-errors"}, ""},
        {"one", {"--only", "clients"}, 1, {"clients"}, ""},
        {"the check's order", {"--only=internal-errors,clients"}, 1, {"clients", "internal-errors"}, ""},
        {"blanks around the names",
         {"--only", " filters , internal-errors "},
         0,
         {"filters", "internal-errors"},
         ""},
        {"unknown", {"--only", "clients,bogus"}, 2, {}, "--only: unknown analysis \"bogus\""},
        {"twice", {"--only", "clients,clients"}, 2, {}, "--only: analysis \"clients\" named twice"},
        {"empty", {"--only", ""}, 2, {}, "--only: unknown analysis \"\""},
        {"not of another command", {"clients", "--only", "clients"}, 2, {}, "belongs to check, not clients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"check", "--format", "json"};
        if (!c.words.empty() && c.words[0] == "clients") words = {"--format", "json"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CliRun run = Cli("only", words);
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(Analyses(run), c.analyses);
    }
    // Only the delegated walks: none of the fixed analyses runs.
    const CliRun delegated = Cli("only", {"check", "--format", "json", "--only", "delegated"});
    EXPECT_LE(delegated.exitStatus, 1) << delegated.err;
    for (const std::string& key : Analyses(delegated)) EXPECT_EQ(key.rfind("delegated:", 0), 0U) << key;
}

// Two unaccepted errors, both new on the first check: a threshold N passes
// at N errors and fails above it.
TEST_F(CheckOptionsTest, ThresholdsSetTheStateTheStatusAndThePerfdata) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int status;
        const char* start;
        const char* perfdata;
    };
    const Case cases[] = {
        {"warning just below",
         {"--warning", "1"},
         1,
         "KESTRANE WARNING: 2 errors (2 new) |",
         " errors=2;1;;0 "},
        {"warning at the count", {"--warning", "2"}, 0, "KESTRANE OK: 2 errors (2 new) |", " errors=2;2;;0 "},
        {"critical just below",
         {"--critical", "1"},
         2,
         "KESTRANE CRITICAL: 2 errors (2 new) |",
         " errors=2;;1;0 "},
        {"critical at the count", {"--critical", "2"}, 0, "KESTRANE OK:", " errors=2;;2;0 "},
        {"both, warning passed",
         {"--warning", "1", "--critical", "2"},
         1,
         "KESTRANE WARNING:",
         " errors=2;1;2;0 "},
        {"both, critical passed",
         {"--warning=0", "--critical=1"},
         2,
         "KESTRANE CRITICAL:",
         " errors=2;0;1;0 "},
        {"zero: any error", {"--critical", "0"}, 2, "KESTRANE CRITICAL:", " errors=2;;0;0 "},
        {"new errors",
         {"--fail-level", "new", "--critical", "1"},
         2,
         "KESTRANE CRITICAL:",
         " new_errors=2;;1;0 "},
        {"new errors at the count",
         {"--fail-level", "new", "--warning", "2"},
         0,
         "KESTRANE OK:",
         " new_errors=2;2;;0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"check", "--format", "nagios"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // A work directory per case: every check is the first, so both errors are new.
        const CliRun run = Cli(std::string("threshold ") + c.name, words);
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(c.start, 0), 0U) << run.out;
        EXPECT_NE(run.out.find(c.perfdata), std::string::npos) << run.out;
    }
    // The text output: 1 above a threshold, else 0.
    EXPECT_EQ(Cli("text at", {"check", "--warning", "2"}).exitStatus, 0);
    EXPECT_EQ(Cli("text above", {"check", "--critical", "1"}).exitStatus, 1);
    for (const char* bad : {"-1", "x", "2.5", "1000000001"}) {
        const CliRun run = Cli("bad", {"check", "--warning", bad});
        EXPECT_EQ(run.exitStatus, 2) << bad;
        EXPECT_NE(run.err.find("--warning takes a whole number"), std::string::npos) << run.err;
    }
}

// A socket that takes connections and never answers them: the server of a
// host that hangs.
class SilentServer {
  public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_fd, 8) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (m_fd >= 0) close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string Port() const { return std::to_string(m_port); }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// The whole check ends within --timeout as UNKNOWN, whether the server never
// answers the connection or an analysis waits for a lock another session
// holds; nothing of it is recorded in the history or the metrics.
TEST_F(CheckOptionsTest, TimeoutEndsTheWholeCheckAsUnknownAndRecordsNothing) {
    SilentServer silent;
    db::Connection holder = testsupport::OpenConnection(db.Name());
    struct Case {
        const char* name;
        bool hangingServer;
        std::vector<std::string> words;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"server never answers, nagios",
         true,
         {"--format", "nagios", "--timeout", "1"},
         3,
         "KESTRANE UNKNOWN: timed out after 1 s (connecting)\n",
         "timed out after 1 s"},
        {"server never answers, text", true, {"--timeout", "1"}, 2, "", "kestrane-cli: timed out after 1 s"},
        {"analysis waits for a lock, nagios",
         false,
         {"--format", "nagios", "--timeout", "2"},
         3,
         "KESTRANE UNKNOWN: timed out after 2 s\n",
         "timed out after 2 s"},
        {"analysis waits for a lock, json",
         false,
         {"--format", "json", "--timeout", "2"},
         2,
         "",
         "kestrane-cli: timed out after 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = std::string("timeout ") + c.name;
        const fs::path prom = dir.Path() / work / "kestrane.prom";
        std::vector<std::string> words = {"check", "--prometheus", prom.string()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        if (c.hangingServer) {
            words.insert(words.end(), {"-p", silent.Port()});
        } else {
            ASSERT_TRUE(holder.Query(db::Sql("begin")).CommandOk());
            ASSERT_TRUE(
                holder.Query(db::Sql("lock table \"References\" in access exclusive mode")).CommandOk());
        }
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = Cli(work, words);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!c.hangingServer) {
            ASSERT_TRUE(holder.Query(db::Sql("rollback")).CommandOk());
        }
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(FirstLine(run.err).find(c.err), std::string::npos) << run.err;
        // The timeout and the program's start and end, with room for a busy machine.
        const double timeout = std::stod(c.words.back());
        EXPECT_GE(seconds, timeout - 0.1);
        EXPECT_LT(seconds, timeout + 3.0);
        EXPECT_FALSE(fs::exists(prom));
        // The history has no run of any analysis of this database.
        if (!c.hangingServer) {
            const CliRun history = Cli(work, {"history"});
            EXPECT_EQ(history.exitStatus, 0) << history.err;
            EXPECT_LE(testsupport::ReadTsv(history.out).size(), 1U) << history.out;
        }
    }
    // Without the lock the same check runs to its end within the timeout, and is recorded.
    const CliRun ran = Cli("timeout ran", {"check", "--timeout", "60"});
    EXPECT_EQ(ran.exitStatus, 1) << ran.err;
    const CliRun history = Cli("timeout ran", {"history"});
    EXPECT_GT(testsupport::ReadTsv(history.out).size(), 1U) << history.out;
}

// The configuration file: its settings, its exclusions counted apart, the
// command line over it, and a file that is refused with its line.
TEST_F(CheckOptionsTest, ConfigurationFileSetsTheOptionsAndExcludesObjects) {
    const std::string good =
        "# kestrane-cli check\n"
        "KESTRANE_HOST=localhost\n"
        "\n"
        "[check]\n"
        "only = clients, categories-protocols\n"
        "warning = 0\n"
        "timeout = 60\n"
        "\n"
        "[exclude clients]\n"
        "101 = Bob's client keeps its old role on purpose\n";
    struct Case {
        const char* name;
        std::string file;
        bool given;  // --config FILE; else the file in $XDG_CONFIG_HOME/kestrane
        std::vector<std::string> words;
        int status;
        const char* start;  // of the first line of stdout
        const char* err;
    };
    const Case cases[] = {
        {"good, found by itself",
         good,
         false,
         {},
         1,
         "KESTRANE WARNING: 1 error (1 new, 1 excluded) | errors=1;0;;0 clients_errors=0;;0 "
         "categories_protocols_errors=1;;0",
         ""},
        {"good, given", good, true, {}, 1, "KESTRANE WARNING: 1 error (1 new, 1 excluded) |", ""},
        {"the command line wins",
         good,
         true,
         {"--only", "clients", "--warning", "1"},
         0,
         "KESTRANE OK: 0 errors (0 new, 1 excluded) | errors=0;1;;0 clients_errors=0;;0 new_errors=0;;0 "
         "accepted=0 excluded=1 ",
         ""},
        {"malformed",
         "[check]\nwarning = 1\nonly clients\n",
         true,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:3: expected NAME = VALUE",
         "CONFIG:3: expected NAME = VALUE"},
        {"malformed, found by itself",
         "[check]\n\ncritical = many\n",
         false,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:3: critical takes a whole number",
         "CONFIG:3: critical takes"},
        {"unknown analysis to exclude",
         "[exclude clients]\n101 = x\n[exclude bogus]\n7 = y\n",
         true,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:3: unknown analysis \"bogus\"",
         "CONFIG:3: unknown analysis \"bogus\""},
        {"unknown analysis to run",
         "[check]\nonly = clients,bogus\n",
         true,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:2: unknown analysis \"bogus\"",
         ""},
        {"an exclusion without its reason",
         "[exclude clients]\n101 =\n",
         true,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:2: object 101 is excluded without a reason",
         ""},
        {"a setting outside a section",
         "only = clients\n",
         true,
         {},
         3,
         "KESTRANE UNKNOWN: CONFIG:1: a setting before any section",
         ""},
        {"no such file",
         "",
         true,
         {"--config", "/nonexistent/check.conf"},
         3,
         "KESTRANE UNKNOWN: /nonexistent/check.conf: ",
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = "config " + std::to_string(n++);
        const fs::path config = PutConfig(work, c.file);
        std::vector<std::string> words = {"check", "--format", "nagios"};
        if (c.given) {
            // Given elsewhere than the place it would be found by itself.
            const fs::path given = dir.Path() / work / "given.conf";
            fs::rename(config, given);
            words.insert(words.end(), {"--config", given.string()});
        }
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CliRun run = Cli(work, words);
        const std::string path = c.given ? (dir.Path() / work / "given.conf").string() : config.string();
        const auto named = [&path](std::string text) {
            if (const std::size_t at = text.find("CONFIG"); at != std::string::npos)
                text.replace(at, 6, path);
            return text;
        };
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(named(c.start), 0), 0U) << run.out;
        EXPECT_NE(run.err.find(named(c.err)), std::string::npos) << run.err;
    }

    // The excluded row in the JSON document: its status and reason, counted apart.
    const fs::path config = PutConfig("config json", good);
    const CliRun json = Cli("config json", {"check", "--format", "json", "--config", config.string()});
    EXPECT_EQ(json.exitStatus, 1) << json.err;
    const nlohmann::json report = testsupport::ReadJson(json.out);
    EXPECT_EQ(report["totals"]["excluded"], 1);
    const nlohmann::json& clients = report["analyses"][0];
    EXPECT_EQ(clients["analysis"], "clients");
    EXPECT_EQ(clients["errors"], 1);
    EXPECT_EQ(clients["excluded"], 1);
    ASSERT_EQ(clients["errorRows"].size(), 1U);
    EXPECT_EQ(clients["errorRows"][0]["status"], "Excluded");
    EXPECT_EQ(clients["errorRows"][0]["reason"], "Bob's client keeps its old role on purpose");
    EXPECT_EQ(clients["errorRows"][0]["new"], false);
    // The text summary counts it apart too.
    const CliRun text = Cli("config json", {"check", "--config", config.string()});
    EXPECT_EQ(FirstLine(text.out), "clients: 4 checked, 1 error (0 new, 0 accepted, 1 excluded)");
}

}  // namespace
}  // namespace kestrane::check_options_test
