// kestrane-cli: its command line, its output formats, `repair FILE` and the
// README's examples run as a process against a database of its own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "cli/CliMain.h"
#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/Readers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::testing {
namespace {

using namespace kestrane::cli;

// ---- Command line ----------------------------------------------------------------

TEST(CliArgs, DefaultsAreTheLocalHostValues) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"repair", "fix.sql"}, args, error)) << error;
    EXPECT_EQ(args.host, "localhost");
    EXPECT_EQ(args.port, "6432");
    EXPECT_EQ(args.dbname, "vxpolicy");
    EXPECT_EQ(args.username, "postgres");
    EXPECT_FALSE(args.expert);
    EXPECT_FALSE(args.errorsOnly);
    EXPECT_FALSE(args.scriptFile.has_value());
    EXPECT_EQ(args.command, "repair");
    EXPECT_EQ(args.commandArgs, std::vector<std::string>{"fix.sql"});
}

TEST(CliArgs, OptionsInEveryFormBeforeAndAfterTheCommand) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"-h", "10.0.0.5", "--port=7000", "restore-categories", "-dpolicy", "--set", "5",
                              "1040", "--username", "admin", "--expert", "1041", "--errors-only", "--script",
                              "out.sql", "--generate-script", "--format=csv"},
                             args, error))
        << error;
    EXPECT_EQ(args.host, "10.0.0.5");
    EXPECT_EQ(args.port, "7000");
    EXPECT_EQ(args.dbname, "policy");
    EXPECT_EQ(args.username, "admin");
    EXPECT_TRUE(args.expert);
    EXPECT_TRUE(args.errorsOnly);
    EXPECT_EQ(args.scriptFile, "out.sql");
    EXPECT_EQ(args.format, ListFormat::Csv);
    EXPECT_EQ(args.command, "restore-categories");
    EXPECT_TRUE(args.generateScript);
    EXPECT_EQ(args.setId, "5");
    // The command's arguments, in their order, with the options taken out.
    EXPECT_EQ(args.commandArgs, (std::vector<std::string>{"1040", "1041"}));
}

TEST(CliArgs, TheReadmeExampleWithOptionsAfterTheCommand) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"--expert", "categories-protocols", "--script", "fix.sql"}, args, error))
        << error;
    EXPECT_EQ(args.command, "categories-protocols");
    EXPECT_TRUE(args.commandArgs.empty());
    EXPECT_EQ(args.scriptFile, "fix.sql");
    EXPECT_EQ(args.format, ListFormat::Tsv);
}

TEST(CliArgs, DoubleDashEndsTheOptions) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"--expert", "--", "object", "-5", "--script"}, args, error)) << error;
    EXPECT_TRUE(args.expert);
    EXPECT_EQ(args.command, "object");
    EXPECT_EQ(args.commandArgs, (std::vector<std::string>{"-5", "--script"}));
    EXPECT_FALSE(args.scriptFile.has_value());
    // "-" alone is an argument, as it is for GNU tools.
    CliArgs dash;
    ASSERT_TRUE(ParseCliArgs({"repair", "-"}, dash, error)) << error;
    EXPECT_EQ(dash.commandArgs, std::vector<std::string>{"-"});
}

TEST(CliArgs, HelpAnywhereNeedsNoCommand) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"clients", "--help"}, {"--expert", "--help", "repair", "f"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        CliArgs args;
        std::string error;
        EXPECT_TRUE(ParseCliArgs(words, args, error)) << error;
        EXPECT_TRUE(args.help);
    }
}

TEST(CliArgs, PortAndService) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs({"-p", "65535", "clients"}, args, error)) << error;
    EXPECT_EQ(args.port, "65535");
    ASSERT_TRUE(ParseCliArgs({"--port=1", "clients"}, args, error)) << error;
    EXPECT_EQ(args.port, "1");
    CliArgs service;
    ASSERT_TRUE(ParseCliArgs({"--service", "policy", "--sslmode", "require", "clients"}, service, error))
        << error;
    EXPECT_EQ(service.service, "policy");
    EXPECT_EQ(service.sslMode, "require");
}

TEST(CliArgs, BadUsage) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"--expert"}, "no command given"},
        {{"-p"}, "option -p needs a value"},
        {{"clients", "--port"}, "option --port needs a value"},
        {{"--password", "x", "repair", "f"}, "unknown option --password"},  // never an argument
        {{"clients", "--bogus"}, "unknown option --bogus"},
        {{"--script", "", "repair", "f"}, "--script needs a file name"},
        {{"clients", "--format", "xml"}, "--format takes tsv, csv, json or (check) nagios, not \"xml\""},
        {{"--format=", "clients"}, "--format takes tsv, csv, json or (check) nagios, not \"\""},
        {{"--expert=yes", "clients"}, "option --expert takes no value"},
        {{"clients", "--set", "5"}, "option --set belongs to restore-categories, not clients"},
        {{"--generate-script", "filters"},
         "option --generate-script belongs to restore-categories, not filters"},
        {{"vacuum"}, "unknown command vacuum"},
        {{"--", "--expert", "clients"}, "unknown command --expert"},
        // A port is a whole number from 1 to 65535.
        {{"-p", "0", "clients"}, "--port takes a whole number from 1 to 65535, not \"0\""},
        {{"--port=65536", "clients"}, "--port takes a whole number from 1 to 65535, not \"65536\""},
        {{"clients", "-p-1"}, "--port takes a whole number from 1 to 65535, not \"-1\""},
        {{"clients", "--port", "64x"}, "--port takes a whole number from 1 to 65535, not \"64x\""},
        {{"clients", "--port="}, "--port takes a whole number from 1 to 65535, not \"\""},
        // A service gives the server: nothing else may say where it is.
        {{"--service", "", "clients"}, "--service needs the name of a service"},
        {{"--service", "policy", "-h", "10.0.0.5", "clients"},
         "--service gives the server, port, database and user: not with --host"},
        {{"-U", "admin", "clients", "--service=policy", "-p", "7000"},
         "--service gives the server, port, database and user: not with --username"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        CliArgs args;
        std::string error;
        EXPECT_FALSE(ParseCliArgs(c.words, args, error));
        EXPECT_EQ(error, c.error);
    }
}

// ---- Output ----------------------------------------------------------------------

std::string Captured(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

TEST(CliOutput, ListPrintsTitlesThenRowsTopToBottomEscaped) {
    CReportList list;
    list.AddColumn("Status", 10);
    list.AddColumn("Name\tand tab", 10);
    list.InsertTop({{"Ok", "first added"}, 0});
    list.InsertTop({{"Error", "back\\slash\r\nline"}, 1});
    list.InsertTop({{"", ""}, 2});
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CheckedOutput checked(out);
    PrintReportList(list, checked);
    EXPECT_EQ(Captured(out),
              "Status\tName\\tand tab\n"
              "\t\n"
              "Error\tback\\\\slash\\r\\nline\n"
              "Ok\tfirst added\n");
    std::fclose(out);
    EXPECT_EQ(ListExitStatus(list), kExitErrorRows);

    CReportList clean;
    clean.AddColumn("Status", 10);
    clean.InsertTop({{"Ok"}, 0});
    clean.InsertTop({{"--"}, 1});
    EXPECT_EQ(ListExitStatus(clean), kExitOk);
}

// The spool that kestrane-cli's analysis commands print from writes exactly
// what the kept list writes, in every format: rows top to bottom, short rows
// padded with empty cells, cells escaped, JSON counts ahead of the rows, and
// rows that straddle or exceed the window in which the spool reads its file
// back from the end; in JSON each "Error" and "Accepted" row with its
// explanation, if any (an accepted row keeps its place among the error
// findings the explanations are counted by).
TEST(CliOutput, SpoolPrintsWhatTheListPrints) {
    using Rows = std::vector<std::vector<std::string>>;
    std::vector<std::string> many;
    for (int i = 0; i < 30000; ++i)
        many.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x'));
    Rows manyRows;
    for (std::size_t i = 0; i < many.size(); ++i)
        manyRows.push_back({i % 7 == 0 ? "Error" : "Ok", many[i], "n"});
    Rows withHuge = {{"Ok", "before"}, {"Error", std::string(3u << 20, 'h'), "\"\t,\n"}, {"Ok", "after"}};
    const struct {
        const char* name;
        Rows rows;
    } cases[] = {
        {"no rows", {}},
        {"escapes and short rows",
         {{"Ok", "a,b", "q\"uote"}, {"Error", "back\\slash\r\n", "tab\there"}, {"--"}, {""}}},
        {"many rows over several windows", manyRows},
        {"a row longer than the window", withHuge},
        {"accepted among errors", {{"Error", "e1"}, {"Accepted", "a2"}, {"Ok", "o3"}, {"Error", "e4"}}},
    };
    const std::vector<std::string> titles = {"Status", "Name", "Name"};
    // An "Error" row's explanation names its first cell; a row whose first
    // cell is empty has none.
    const auto explanation = [](std::string_view about) {
        return about.empty() ? std::string() : "{\"about\": " + JsonString(about) + "}";
    };
    for (const auto& c : cases) {
        for (const ListFormat format : {ListFormat::Tsv, ListFormat::Csv, ListFormat::Json}) {
            for (const bool explained : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(static_cast<int>(format)) +
                             (explained ? " explained" : ""));
                CReportList list;
                for (const std::string& title : titles) list.AddColumn(title, 10);
                ListSpool spool(format, titles);
                ASSERT_TRUE(spool.Ok());
                std::vector<std::string> errorRows;
                for (const auto& row : c.rows) {
                    const std::vector<std::string> cells(row.begin() + 1, row.end());
                    list.InsertTop(row.front(), cells, 0);
                    spool.Add(row.front(), cells);
                    if (row.front() == "Error" || row.front() == "Accepted")
                        errorRows.push_back(cells.empty() ? "" : cells.front());
                }
                ListExportInfo info{"Clients", "kx_db", "2024-05-01T14:03:09+02:00"};
                ListSpool::ErrorExplanation explain;
                if (explained) {
                    info.rowExplanation = [&](int row) {
                        const std::string_view status = list.Cell(row, 0);
                        return status == "Error" || status == "Accepted" ? explanation(list.Cell(row, 1))
                                                                         : std::string();
                    };
                    explain = [&](std::size_t error) { return explanation(errorRows.at(error)); };
                }
                std::FILE* fromList = std::tmpfile();
                std::FILE* fromSpool = std::tmpfile();
                ASSERT_NE(fromList, nullptr);
                ASSERT_NE(fromSpool, nullptr);
                CheckedOutput listOut(fromList);
                CheckedOutput spoolOut(fromSpool);
                PrintReportList(list, listOut, format, info);
                EXPECT_TRUE(spool.Print(spoolOut, info, explain));
                EXPECT_TRUE(listOut.Ok() && spoolOut.Ok());
                EXPECT_EQ(Captured(fromSpool), Captured(fromList));
                std::fclose(fromList);
                std::fclose(fromSpool);
                EXPECT_EQ(spool.Counts().rows, list.RowCount());
                EXPECT_EQ(spool.Counts().errors, list.ErrorRowCount());
            }
        }
    }
}

TEST(CliOutput, ReporterPrintsEveryMessageAndQuestionAndAnswersYesUnlessNoIsTheDefault) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    CliReporter reporter(err);
    EXPECT_FALSE(reporter.AnyMessage());
    reporter.Message("Fix DB Failed!");
    EXPECT_TRUE(reporter.AskYesNo("Restore?\r\nSure"));
    reporter.Show(Warning("a\\b\tc"));
    EXPECT_FALSE(reporter.AskYesNoDefaultNo("Replace?"));
    reporter.Show(WithDetail("Failed", "Dalvane: x\ty"));
    reporter.Show(Success("Saved", ""));
    reporter.Show(ServerFailure("Fix DB Failed!", "ERROR:  duplicate key\n"));
    EXPECT_EQ(Captured(err),
              "message: Fix DB Failed!\nmessage: Restore?\\r\\nSure\nmessage: a\\\\b\\tc\n"
              "message: Replace?\nmessage: Failed\ndetail: Dalvane: x\\ty\nmessage: Saved\n"
              "message: Fix DB Failed!\nkestrane-cli: server: ERROR:  duplicate key\\n\n");
    EXPECT_TRUE(reporter.AnyMessage());
    std::fclose(err);
}

// ---- repair FILE, end to end -----------------------------------------------------------

using testsupport::CliRun;
using testsupport::LogMessages;
using testsupport::ReadBytes;

namespace fs = std::filesystem;

class CliRepair : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_db.Ok()); }

    // Runs kestrane-cli against the test's database, or `database`, in a
    // working directory of its own below m_dir; `words` follow "-d DATABASE".
    CliRun Run(const std::vector<std::string>& words, const std::string& shellFirst = {}) {
        return RunOn(m_db.Name(), words, shellFirst);
    }
    CliRun RunOn(const std::string& database, const std::vector<std::string>& words,
                 const std::string& shellFirst = {}) {
        return testsupport::RunCli(KESTRANE_CLI_PATH, database, testsupport::ShellWords(words),
                                   m_dir.Path() / "cli", false, shellFirst);
    }
    std::string ScriptFile(const std::string& bytes, const char* name = "fix.sql") {
        const auto path = m_dir.Path() / name;
        testsupport::WriteBytes(path, bytes);
        return path.string();
    }
    std::string Rows() {
        return m_db.Value(
            "select coalesce(string_agg(\"Src\" || '>' || \"Dst\", ',' order by \"Src\"), '') "
            "from \"References\"");
    }

    testsupport::TempDir m_dir{"cli"};
    testsupport::TestDb m_db;
};

const std::string kTwoInserts =
    "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (10, 20, 1); \r\n"
    "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (11, 21, 1); ";

TEST_F(CliRepair, SuccessExitsZeroLogsLikeTheWindowAndLeavesAnEmptyScript) {
    const std::string out = (m_dir.Path() / "left.sql").string();
    const CliRun run = Run({"--script", out, "repair", ScriptFile(kTwoInserts)});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "message: Fix DB Successfully!\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Rows(), "10>20,11>21");
    EXPECT_EQ(LogMessages(run.log),
              (std::vector<std::string>{"Kestrane start up", "Connected to LocalHost",
                                        "Fix DB:\r\n" + kTwoInserts + "Successfully", "Kestrane closed"}));
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(ReadBytes(out), "");
}

// The server's activity view names the program that holds a session, so an
// administrator sees who holds a lock or runs a repair.
TEST_F(CliRepair, ItsSessionIsNamedInTheActivityView) {
    const CliRun run = Run({"repair", ScriptFile("create table kx_app as select application_name from "
                                                 "pg_stat_activity where pid = pg_backend_pid();")});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(m_db.Value("select application_name from kx_app"), "kestrane-cli");
}

// A second session holding "References" as a maintenance job would.
class LockHolder {
  public:
    explicit LockHolder(const std::string& database)
        : m_database(database), m_db(testsupport::OpenConnection(database)) {
        EXPECT_TRUE(m_db.Query(db::Sql("begin")).CommandOk());
        EXPECT_TRUE(m_db.Query(db::Sql("lock table \"References\" in access exclusive mode")).CommandOk());
    }
    void Release() { EXPECT_TRUE(m_db.Query(db::Sql("rollback")).CommandOk()); }
    // Whether a kestrane-cli session on the database waits for a lock now
    // (tests running beside this one have databases of their own).
    bool CliWaits() {
        const db::Result waiting = m_observer.QueryParams(
            db::Fragment("select count(*) from pg_stat_activity where application_name = 'kestrane-cli' and "
                         "wait_event_type = 'Lock' and datname = $1"),
            {m_database});
        return waiting.TuplesOk() && waiting.Text(0, 0) != "0";
    }
    // Waits until kestrane-cli waits for the lock; false after 10 s.
    bool AwaitCliWaiting() {
        for (int i = 0; i < 1000; ++i) {
            if (CliWaits()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    std::string m_database;
    db::Connection m_db;
    db::Connection m_observer = testsupport::OpenConnection("postgres");
};

// Ctrl-C, SIGTERM or SIGHUP while the script waits for a lock: cancelled,
// nothing of it took effect, and the status names the signal as a shell
// would (128 + its number).
TEST_F(CliRepair, ASignalWhileWaitingForALockCancelsWithNothingCommitted) {
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        LockHolder holder(m_db.Name());
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, m_db.Name(), {"repair", ScriptFile(kTwoInserts)},
                                    m_dir.Path() / "interrupted");
        ASSERT_TRUE(holder.AwaitCliWaiting());
        kill(cli.Pid(), signal);
        const CliRun run = cli.Wait();
        holder.Release();
        EXPECT_EQ(run.exitStatus, status) << run.err;
        EXPECT_EQ(run.err, "message: Fix DB cancelled: nothing was changed\n");
        EXPECT_EQ(Rows(), "");
        EXPECT_EQ(LogMessages(run.log),
                  (std::vector<std::string>{"Kestrane start up", "Connected to LocalHost",
                                            "Fix DB cancelled: nothing was changed", "Kestrane closed"}));
    }
}

// A COMMIT the server takes seconds to answer (a deferred trigger that
// sleeps), and one or two signals while it does: the program waits for the
// answer, logs it and exits with the status it gives: 0 for a committed
// repair, 1 for a COMMIT the server refused (a later deferred trigger
// raises), never the signal's "cancelled".
TEST_F(CliRepair, ASignalDuringTheCommitWaitsForItsAnswerAndLogsIt) {
    ASSERT_TRUE(m_db.Exec(R"sql(
create function kx_slow_commit() returns trigger language plpgsql as
  $$ begin perform pg_sleep(1.5); return null; end $$;
create constraint trigger kx_slow_commit after insert on "References" deferrable initially deferred
  for each row when (new."Src" = 10) execute function kx_slow_commit();
create function kx_refuse_commit() returns trigger language plpgsql as
  $$ begin raise exception 'kx refuses the commit'; end $$;
create constraint trigger kx_refuse_commit after insert on "References" deferrable initially deferred
  for each row when (new."Src" = 12) execute function kx_refuse_commit();
)sql"));
    db::Connection observer = testsupport::OpenConnection("postgres");
    const auto commitSleeps = [&] {
        for (int i = 0; i < 1000; ++i) {
            const db::Result sleeping = observer.QueryParams(
                db::Fragment("select count(*) from pg_stat_activity where application_name = 'kestrane-cli' "
                             "and wait_event = 'PgSleep' and datname = $1"),
                {m_db.Name()});
            if (sleeping.TuplesOk() && sleeping.Text(0, 0) != "0") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const std::string refused =
        kTwoInserts + "\r\ninsert into \"References\" (\"Src\", \"Dst\", \"Count\") values (12, 22, 1);";
    const struct {
        std::vector<int> signals;
        bool refused;
    } cases[] = {
        {{SIGTERM}, false},        {{SIGHUP}, false}, {{SIGINT}, false},        {{SIGTERM, SIGTERM}, false},
        {{SIGINT, SIGHUP}, false}, {{SIGTERM}, true}, {{SIGHUP, SIGHUP}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.signals) + (c.refused ? " refused" : ""));
        m_db.Exec("delete from \"References\"");
        const std::string script = c.refused ? refused : kTwoInserts;
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, m_db.Name(), {"repair", ScriptFile(script)},
                                    m_dir.Path() / ("commit" + std::to_string(round++)));
        ASSERT_TRUE(commitSleeps());
        for (const int signal : c.signals) {
            kill(cli.Pid(), signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const CliRun run = cli.Wait();
        EXPECT_EQ(run.exitStatus, c.refused ? 1 : 0) << run.err;
        EXPECT_EQ(Rows(), c.refused ? "" : "10>20,11>21");
        if (c.refused) {
            EXPECT_THAT(run.err,
                        ::testing::StartsWith("message: Fix DB Failed!\nkestrane-cli: server: ERROR:  "
                                              "kx refuses the commit"));
        } else {
            EXPECT_EQ(run.err, "message: Fix DB Successfully!\n");
        }
        EXPECT_EQ(LogMessages(run.log),
                  (std::vector<std::string>{"Kestrane start up", "Connected to LocalHost",
                                            "Fix DB:\r\n" + script + (c.refused ? "Failed" : "Successfully"),
                                            "Kestrane closed"}));
    }
}

// --lock-timeout: an unattended run gives up after the time, as a failure.
TEST_F(CliRepair, LockTimeoutFailsTheRepairAfterItsSeconds) {
    LockHolder holder(m_db.Name());
    const auto started = std::chrono::steady_clock::now();
    const CliRun run = Run({"repair", "--lock-timeout", "1", ScriptFile(kTwoInserts)});
    const auto took = std::chrono::steady_clock::now() - started;
    holder.Release();
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_THAT(run.err, ::testing::StartsWith("message: Fix DB Failed!\nkestrane-cli: server: "));
    EXPECT_THAT(run.err, ::testing::HasSubstr("lock timeout"));
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(Rows(), "");
}

// The lock goes away just as Ctrl-C comes: whichever way it ends, the exit
// status tells what the database holds.
TEST_F(CliRepair, TheExitStatusNeverContradictsTheDatabase) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        m_db.Exec("delete from \"References\"");
        LockHolder holder(m_db.Name());
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, m_db.Name(), {"repair", ScriptFile(kTwoInserts)},
                                    m_dir.Path() / ("race" + std::to_string(round)));
        ASSERT_TRUE(holder.AwaitCliWaiting());
        kill(cli.Pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
        holder.Release();
        const CliRun run = cli.Wait();
        if (run.exitStatus == 0) {
            EXPECT_EQ(Rows(), "10>20,11>21");
            EXPECT_EQ(run.err, "message: Fix DB Successfully!\n");
        } else {
            EXPECT_EQ(run.exitStatus, 130) << run.err;
            EXPECT_EQ(Rows(), "");
            EXPECT_EQ(run.err, "message: Fix DB cancelled: nothing was changed\n");
        }
    }
}

TEST_F(CliRepair, FailureExitsOneAndKeepsTheScriptByteForByte) {
    const std::string script = kTwoInserts + "\r\n" + "insert into \"Nowhere\" values (1);\r\n";
    const std::string out = (m_dir.Path() / "left.sql").string();
    const CliRun run = Run({"--script", out, "repair", ScriptFile(script)});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // The server's own message tells which statement failed, on a line of its own.
    EXPECT_EQ(
        run.err,
        "message: Fix DB Failed!\n"
        "kestrane-cli: server: ERROR:  relation \"Nowhere\" does not exist\\nLINE 3: insert into \"Nowhere\" "
        "values (1);\\n                    ^\n");
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(ReadBytes(out), script);
    EXPECT_EQ(LogMessages(run.log)[2], "Fix DB:\r\n" + script + "Failed");
}

TEST_F(CliRepair, CannotRunExitsTwo) {
    struct Case {
        const char* name;
        std::string database;
        std::vector<std::string> words;
        std::string errStart;
    };
    const Case cases[] = {
        {"empty script",
         m_db.Name(),
         {"repair", ScriptFile("", "empty.sql")},
         "message: No need to fix DB!\n"},
        {"no FILE", m_db.Name(), {"repair"}, "kestrane-cli: "},
        {"missing FILE",
         m_db.Name(),
         {"repair", (m_dir.Path() / "none.sql").string()},
         "kestrane-cli: cannot read " + (m_dir.Path() / "none.sql").string() +
             ": No such file or directory\n"},
        {"a folder as FILE",
         m_db.Name(),
         {"repair", m_dir.Path().string()},
         "kestrane-cli: cannot read " + m_dir.Path().string() + ": Is a directory\n"},
        {"comments only",
         m_db.Name(),
         {"repair", ScriptFile("-- later\r\n", "comments.sql")},
         "message: No need to fix DB!\n"},
        {"a script with its own transaction",
         m_db.Name(),
         {"repair", ScriptFile("BEGIN;\r\n" + kTwoInserts + "\r\nCOMMIT;", "own.sql")},
         "message: The script holds the transaction command BEGIN (statement 1, line 1)."},
        {"unknown option", m_db.Name(), {"--bogus", "repair", "x"}, "kestrane-cli: unknown option --bogus\n"},
        {"no such database",
         m_db.Name() + "_missing",
         {"repair", ScriptFile(kTwoInserts)},
         "kestrane-cli: could not connect: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunOn(c.database, c.words);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(run.err.starts_with(c.errStart)) << run.err;
        // Bad usage is followed by the usage text; everything else, a failed
        // connection too, is one line.
        if (!c.errStart.ends_with("--bogus\n")) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Rows(), "");
}

// A failed connect is one line that scripts read: the library's reason, its
// line breaks as blanks. --verbose adds what was tried, after it.
TEST_F(CliRepair, AFailedConnectIsOneLineWithTheLibrarysReason) {
    const std::string missing = m_db.Name() + "_missing";
    const CliRun run = RunOn(missing, {"clients"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.err.starts_with("kestrane-cli: could not connect: connection to server at \"localhost\""))
        << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr("database \"" + missing + "\" does not exist\n"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const CliRun verbose = RunOn(missing, {"--verbose", "clients"});
    EXPECT_EQ(verbose.exitStatus, 2);
    EXPECT_EQ(verbose.err, run.err + "kestrane-cli: tried host localhost port " + testsupport::TestPort() +
                               ", database " + missing + ", user postgres\n");
    // A reason of several lines (nothing listens on the port) keeps its words
    // on the one line.
    const CliRun refused = RunOn(m_db.Name(), {"-h", "127.0.0.1", "-p", "1", "clients"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_THAT(refused.err, ::testing::HasSubstr("Connection refused Is the server running on that host"));
}

// The log line of a remote connection, which scripts look for.
TEST_F(CliRepair, ARemoteConnectionIsLoggedAsRemoteServer) {
    const CliRun run = Run({"-h", "127.0.0.1", "clients"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(
        LogMessages(run.log),
        (std::vector<std::string>{"Kestrane start up", "Connected to RemoteServer(127.0.0.1), not encrypted",
                                  "Clients analyzed complete", "Kestrane closed"}));
}

// --service NAME: the entry of a service file the test writes gives the
// connection; an unknown service or a malformed entry is one line naming
// the file and the line.
TEST_F(CliRepair, ServiceByName) {
    const fs::path file = m_dir.Path() / "pg_service.conf";
    testsupport::WriteBytes(file, "[kx_good]\nhost=127.0.0.1\nport=" + testsupport::TestPort() +
                                      "\ndbname=" + m_db.Name() +
                                      "\nuser=postgres\n[kx_bad]\nhost=127.0.0.1\nuser = postgres\n");
    const std::string quoted = "\"" + file.string() + "\"";
    const std::string system =
        "\"" + (m_dir.Path() / "sys" / "pg_service.conf").string() + "\" (does not exist)";
    struct Case {
        const char* name;
        const char* service;
        int status;
        std::string err;
        std::string logLine;
    };
    const Case cases[] = {
        {"good", "kx_good", 0, "", "Connected to Service(kx_good), not encrypted"},
        {"unknown", "kx_unknown", 2,
         "kestrane-cli: could not connect: service \"kx_unknown\" is not defined in " + quoted + " or " +
             system + "\n",
         ""},
        {"malformed", "kx_bad", 2,
         "kestrane-cli: could not connect: service file " + quoted +
             ", line 8: \"user \" is not a setting the client library knows (no blank may stand before the "
             "\"=\")\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = m_dir.Path() / "service";
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the service says where to connect: no -h, -p, -d.
        const std::string command =
            "cd " + testsupport::ShellQuoted(dir.string()) +
            " && PGSERVICEFILE=" + testsupport::ShellQuoted(file.string()) +
            " PGSYSCONFDIR=" + testsupport::ShellQuoted((m_dir.Path() / "sys").string()) +
            " XDG_DATA_HOME=" + testsupport::ShellQuoted((dir / "data").string()) + " " + KESTRANE_CLI_PATH +
            " --service " + c.service + " clients >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(ReadBytes(dir / "err.txt"), c.err);
        const std::vector<std::string> log = LogMessages(ReadBytes(dir / "Kestrane.log"));
        if (c.logLine.empty()) {
            EXPECT_EQ(log, (std::vector<std::string>{"Kestrane start up", "Kestrane closed"}));
        } else {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1], c.logLine);
        }
    }
}

TEST_F(CliRepair, ACommitWhoseLogLineDoesNotFitExitsZeroAndLeavesNoTornLine) {
    // The file size limit (512-byte blocks) takes the first two lines and the
    // last one, but not the long "Fix DB:" line between them.
    std::string script;
    for (int src = 100; src < 120; ++src) {
        script += "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + std::to_string(src) +
                  ", 20, 1); \r\n";
    }
    const CliRun run = Run({"repair", ScriptFile(script)}, "ulimit -f 1");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "message: The log file Kestrane.log could not be written: File too large.\n");
    EXPECT_EQ(m_db.Value("select count(*) from \"References\""), "20");
    // Whole lines only: the next line, and the next run's first, start a line.
    EXPECT_TRUE(run.log.ends_with("Kestrane closed\r\n")) << run.log;
    EXPECT_EQ(LogMessages(run.log),
              (std::vector<std::string>{"Kestrane start up", "Connected to LocalHost", "Kestrane closed"}));
}

// --script FILE is written only by a command that ran, and in one step.
TEST_F(CliRepair, ScriptFileIsKeptWhenTheCommandCannotRun) {
    const std::string out = (m_dir.Path() / "kept.sql").string();
    const std::string previous = "-- the script saved last time\r\n" + kTwoInserts;
    const std::vector<std::vector<std::string>> commands = {
        {"--script", out, "object", "99999999999999999999"},
        {"--script", out, "delegated", "424242"},
        {"--script", out, "repair", (m_dir.Path() / "none.sql").string()},
    };
    for (const auto& words : commands) {
        SCOPED_TRACE(::testing::PrintToString(words));
        testsupport::WriteBytes(out, previous);
        const CliRun run = Run(words);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_EQ(ReadBytes(out), previous);
    }
    // A command that ran replaces it.
    const CliRun run = Run({"--script", out, "clients"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ReadBytes(out), "");
}

// ---- --format, end to end ----------------------------------------------------------

// Two clients, a category with a keyword and a protocol; the directory lost its
// reference to its role and the keyword its reference to its category.
constexpr const char* kDamagedPolicy = R"sql(
select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'alice, "the first"'), kx.client_network(200, 10, 30, 'lab');
select kx.category(1000), kx.category(1001, 1000), kx.keyword(400, 1001), kx.protocol(2001);
select kx.sync_references();
delete from "References" where ("Src" = 100 and "Dst" = 10) or "Src" = 400;
)sql";

class CliOnPolicy : public CliRepair {
  protected:
    void SetUp() override {
        CliRepair::SetUp();
        ASSERT_TRUE(m_db.Exec(kDamagedPolicy));
    }
};

TEST_F(CliOnPolicy, CsvAndJsonHoldTheSameCellsAsTsv) {
    for (const char* command : {"clients", "categories-protocols"}) {
        SCOPED_TRACE(command);
        const CliRun tsv = Run({command});
        ASSERT_EQ(tsv.exitStatus, 1) << tsv.err;
        const std::vector<testsupport::Record> cells = testsupport::ReadTsv(tsv.out);
        ASSERT_GE(cells.size(), 3u);

        // The option after the command, in both of its forms.
        const CliRun csv = Run({command, "--format", "csv"});
        EXPECT_EQ(csv.exitStatus, 1) << csv.err;
        std::vector<testsupport::Record> records;
        std::string error;
        ASSERT_TRUE(testsupport::ReadCsv(csv.out, records, error)) << error << "\n" << csv.out;
        EXPECT_EQ(records, cells);

        const CliRun json = Run({"--format=json", command});
        EXPECT_EQ(json.exitStatus, 1) << json.err;
        const nlohmann::json document = testsupport::ReadJson(json.out);
        ASSERT_FALSE(document.is_discarded()) << json.out;
        EXPECT_EQ(document["database"], m_db.Name());
        EXPECT_EQ(document["analysis"],
                  std::string(command) == "clients" ? "Clients" : "Category and Protocol");
        EXPECT_FALSE(document["time"].get<std::string>().empty());
        std::vector<testsupport::Record> fromJson = {document["columns"].get<testsupport::Record>()};
        int errors = 0;
        for (const nlohmann::json& row : document["rows"]) {
            testsupport::Record record;
            for (const nlohmann::json& title : document["columns"])
                record.push_back(row[title.get<std::string>()]);
            errors += record.front() == "Error" ? 1 : 0;
            fromJson.push_back(record);
        }
        EXPECT_EQ(fromJson, cells);
        EXPECT_EQ(document["counts"]["rows"], cells.size() - 1);
        EXPECT_EQ(document["counts"]["errors"], errors);
        EXPECT_GT(errors, 0);
    }
}

TEST_F(CliOnPolicy, ExplainNamesTheRowsBehindAVerdictFromEitherSource) {
    const CliRun text = Run({"explain", "clients", "100"});
    EXPECT_EQ(text.exitStatus, 1) << text.err;
    EXPECT_THAT(text.out,
                ::testing::StartsWith("Directory object 100 has no reference to its managing role 10, "
                                      "and its client rule 30 refers to its policy 20.\n"));
    EXPECT_THAT(text.out, ::testing::HasSubstr("  100 -> 10 := -  missing (ought to be 1)\n"));
    EXPECT_THAT(text.out,
                ::testing::HasSubstr(
                    "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (100, 10, 1);"));
    // The exact statements explain it the same way.
    const CliRun exact = Run({"--exact", "explain", "clients", "100"});
    EXPECT_EQ(exact.exitStatus, 1) << exact.err;
    EXPECT_EQ(exact.out, text.out);
    // An Ok row says why in its first line.
    const CliRun ok = Run({"explain", "clients", "200"});
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    EXPECT_THAT(ok.out,
                ::testing::StartsWith("Network 200 refers to its managing role 10, and its client rule 30 "
                                      "refers to its policy 20.\n"));

    const CliRun json = Run({"explain", "--format", "json", "categories-protocols", "1001"});
    EXPECT_EQ(json.exitStatus, 1) << json.err;
    const nlohmann::json explanation = testsupport::ReadJson(json.out);
    ASSERT_FALSE(explanation.is_discarded()) << json.out;
    EXPECT_EQ(explanation["status"], "Error");
    EXPECT_EQ(explanation["references"],
              nlohmann::json::parse(
                  R"([{"src": "1001", "dst": "1000", "count": "1", "expected": 1, "mark": "expected"},
                                        {"src": "400", "dst": "1001", "count": null, "expected": 1, "mark": "missing"}])"));
    EXPECT_EQ(explanation["repair"],
              nlohmann::json::parse(
                  R"(["insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (400, 1001, 1);"])"));

    // Wrong usage and objects the analysis does not list.
    EXPECT_EQ(Run({"explain", "clients"}).exitStatus, 2);
    EXPECT_EQ(Run({"explain", "roles", "100"}).exitStatus, 2);
    const CliRun unknown = Run({"explain", "clients", "1001"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.err, "kestrane-cli: clients has no row 1001 to explain\n");

    // A JSON list gives each "Error" row its explanation, and only those.
    const CliRun list = Run({"--format=json", "clients"});
    const nlohmann::json document = testsupport::ReadJson(list.out);
    ASSERT_FALSE(document.is_discarded()) << list.out;
    int explained = 0;
    for (const nlohmann::json& row : document["rows"]) {
        EXPECT_EQ(row.contains("Explanation"), row["Status"] == "Error") << row.dump();
        if (!row.contains("Explanation")) continue;
        EXPECT_EQ(row["Explanation"]["objectId"], row["ObjectID"]);
        ++explained;
    }
    EXPECT_EQ(explained, 1);
}

// ---- Output that cannot be written ---------------------------------------------------

// stdout on /dev/full, where every write fails with ENOSPC: each command and
// format says so in one line and exits 2, except a command that changed the
// database, whose status tells what it holds.
TEST_F(CliOnPolicy, OutputThatCannotBeWrittenSaysSoAndExitsTwo) {
    const std::string fix =
        ScriptFile("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (100, 10, 1);");
    const struct {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"clients"}, 2},
        {{"clients", "--format", "csv"}, 2},
        {{"clients", "--format", "json"}, 2},
        {{"--expert", "categories-protocols"}, 2},
        {{"internal-errors"}, 2},  // the rows come back from their temporary file
        {{"internal-errors", "--format", "json"}, 2},
        {{"filters"}, 2},
        {{"object", "100"}, 2},
        {{"explain", "clients", "100"}, 2},
        {{"explain", "clients", "100", "--format", "json"}, 2},
        {{"check"}, 2},
        {{"check", "--format", "json"}, 2},
        {{"check", "--format", "nagios"}, 2},
        {{"history"}, 2},
        {{"--help"}, 2},
        {{"repair", "--preview", "--against", "clients", fix}, 2},
        {{"repair", "--preview", "--against", "clients", "--format", "json", fix}, 2},
        // Committed: the database holds the repair, and the status says so.
        {{"repair", "--commit-if-better", "--against", "clients", fix}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, m_db.Name(), c.words, m_dir.Path() / "full", [] {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
        });
        const CliRun run = cli.Wait();
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        EXPECT_THAT(run.err,
                    ::testing::EndsWith("kestrane-cli: cannot write the output: No space left on device\n"));
        EXPECT_EQ(run.err.find("cannot write"), run.err.rfind("cannot write")) << run.err;
    }
    EXPECT_EQ(Rows(), "30>20,100>10,200>10,1001>1000");

    // --version stands alone on its command line.
    const auto err = m_dir.Path() / "version.err";
    const int raw = std::system((testsupport::ShellQuoted(KESTRANE_CLI_PATH) + " --version >/dev/full 2>" +
                                 testsupport::ShellQuoted(err.string()))
                                    .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
    EXPECT_EQ(ReadBytes(err), "kestrane-cli: cannot write the output: No space left on device\n");
}

// The reader of the pipe went away: a program that ignores SIGPIPE ends
// quietly with the command's own status, else the signal ends it as before.
TEST_F(CliOnPolicy, AReaderThatWentAwayEndsTheOutputQuietly) {
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        testsupport::CliProcess cli(KESTRANE_CLI_PATH, m_db.Name(), {"clients"}, m_dir.Path() / "pipe", [&] {
            std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            if (dup2(ends[1], STDOUT_FILENO) < 0) _exit(126);
        });
        close(ends[1]);
        const CliRun run = cli.Wait();
        // -1: ended by a signal.
        EXPECT_EQ(run.exitStatus, ignored ? 1 : -1) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

// ---- The README's examples -----------------------------------------------------------

// Every command line of the README's shell blocks that runs kestrane-cli,
// without the program's name and without a trailing comment.
std::vector<std::string> ReadmeCommands() {
    std::vector<std::string> commands;
    std::istringstream readme(ReadBytes(KESTRANE_README));
    bool inShell = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("```")) {
            inShell = line == "```sh";
            continue;
        }
        const std::string program = "kestrane-cli ";
        if (!inShell || !line.starts_with(program)) continue;
        std::string command = line.substr(program.size());
        if (const auto comment = command.find('#'); comment != std::string::npos) command.erase(comment);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        commands.push_back(command);
    }
    return commands;
}

std::vector<std::string> Words(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream stream(command);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

TEST_F(CliOnPolicy, EveryReadmeExampleRunsWithItsExitStatus) {
    // In the README's order, in one working directory: the script the second
    // command writes is the one the third runs.
    const std::vector<std::pair<std::string, int>> expected = {
        {"clients", 1},                                         // the directory lost a reference
        {"--expert categories-protocols --script fix.sql", 1},  // the keyword lost one
        {"--exact clients", 1},                                 // the same finding, one object at a time
        {"explain categories-protocols 1001", 1},               // the keyword's row is missing
        {"repair fix.sql", 0},                                  // which the script puts back
        {"categories-protocols --format csv", 0},
        {"clients --errors-only --format json --script clients.sql", 1},  // the directory's insert
        {"repair --preview --against clients clients.sql", 0},            // would fix it; rolled back
        {"repair --commit-if-better --against clients clients.sql", 0},   // fixes it, so commits
        {"--help", 0},
        // The health check on the repaired database, in each of its forms.
        {"check", 0},
        {"check --format json", 0},
        {"check --report check.html --redact", 0},
        {"check --format nagios --fail-level new", 0},
        {"check --prometheus kestrane.prom", 0},
        {"check --format nagios --only clients --warning 5 --critical 20 --timeout 60", 0},
        {"history clients", 0},
    };
    const std::vector<std::string> commands = ReadmeCommands();
    std::vector<std::string> listed;
    for (const auto& [command, status] : expected) listed.push_back(command);
    ASSERT_EQ(commands, listed) << "the README's examples and this test's table differ";

    const auto dir = m_dir.Path() / "readme";
    for (const auto& [command, status] : expected) {
        SCOPED_TRACE(command);
        const CliRun run = testsupport::RunCli(KESTRANE_CLI_PATH, m_db.Name(),
                                               testsupport::ShellWords(Words(command)), dir, true);
        EXPECT_EQ(run.exitStatus, status) << run.err;
        if (command == "--help") {
            EXPECT_TRUE(run.out.starts_with("usage: kestrane-cli")) << run.out;
            // Each option's line ends before the next option begins.
            std::istringstream lines(run.out);
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("  -")) {
                    EXPECT_EQ(line.find("  -", 2), std::string::npos) << line;
                }
            }
        }
    }
    EXPECT_NE(ReadBytes(dir / "fix.sql").find("values (400, 1001, 1)"), std::string::npos);
    // The repair put the keyword's reference back, the committed preview the directory's.
    EXPECT_NE(ReadBytes(dir / "clients.sql").find("values (100, 10, 1)"), std::string::npos);
    EXPECT_EQ(Rows(), "30>20,100>10,200>10,400>1001,1001>1000");
    EXPECT_NE(ReadBytes(dir / "check.html").find("<h1>Kestrane health check</h1>"), std::string::npos);
    EXPECT_NE(ReadBytes(dir / "kestrane.prom").find("kestrane_check_duration_seconds"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::testing
