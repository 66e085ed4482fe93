// kestrane-cli: its command line, its output format, and `repair FILE` run as
// a process against a database of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cli/CliMain.h"
#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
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

TEST(CliArgs, OptionsInEveryFormAndArgumentsAfterTheCommandUntouched) {
    CliArgs args;
    std::string error;
    ASSERT_TRUE(ParseCliArgs(
        {"-h", "10.0.0.5", "--port=7000", "-dpolicy", "--username", "admin", "--expert", "--errors-only",
         "--script", "out.sql", "restore-categories", "--generate-script", "--set", "5", "-h"},
        args, error))
        << error;
    EXPECT_EQ(args.host, "10.0.0.5");
    EXPECT_EQ(args.port, "7000");
    EXPECT_EQ(args.dbname, "policy");
    EXPECT_EQ(args.username, "admin");
    EXPECT_TRUE(args.expert);
    EXPECT_TRUE(args.errorsOnly);
    EXPECT_EQ(args.scriptFile, "out.sql");
    EXPECT_EQ(args.command, "restore-categories");
    EXPECT_EQ(args.commandArgs, (std::vector<std::string>{"--generate-script", "--set", "5", "-h"}));
}

TEST(CliArgs, BadUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                  // no command
        {"--expert"},                        // options only
        {"-p"},                              // option without its value
        {"--password", "x", "repair", "f"},  // the password is never an argument
        {"--script", "", "repair", "f"},
        {"vacuum"},  // unknown command
    };
    for (const auto& words : cases) {
        CliArgs args;
        std::string error;
        EXPECT_FALSE(ParseCliArgs(words, args, error)) << ::testing::PrintToString(words);
        EXPECT_FALSE(error.empty());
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
    PrintReportList(list, out);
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

TEST(CliOutput, ViewPrintsEveryMessageAndQuestionAndAnswersYesUnlessNoIsTheDefault) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    CCliView view(err);
    view.ShowMessage("Fix DB Failed!");
    EXPECT_TRUE(view.AskYesNo("Restore?\r\nSure"));
    view.ShowMessage("a\\b\tc");
    EXPECT_FALSE(view.AskYesNoDefaultNo("Replace?"));
    view.ShowMessageWithDetail("Failed", "Dalvane: x\ty");
    EXPECT_EQ(Captured(err),
              "message: Fix DB Failed!\nmessage: Restore?\\r\\nSure\nmessage: a\\\\b\\tc\n"
              "message: Replace?\nmessage: Failed\ndetail: Dalvane: x\\ty\n");
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Fix DB Failed!", "a\\b\tc", "Failed"}));
    EXPECT_EQ(view.questions, (std::vector<std::string>{"Restore?\r\nSure", "Replace?"}));
    std::fclose(err);
}

// ---- repair FILE, end to end -----------------------------------------------------------

using testsupport::CliRun;
using testsupport::LogMessages;
using testsupport::ReadBytes;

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
                                   m_dir.Path() / "cli", shellFirst);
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

TEST_F(CliRepair, FailureExitsOneAndKeepsTheScriptByteForByte) {
    const std::string script = kTwoInserts + "\r\n" + "insert into \"Nowhere\" values (1);\r\n";
    const std::string out = (m_dir.Path() / "left.sql").string();
    const CliRun run = Run({"--script", out, "repair", ScriptFile(script)});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.err, "message: Fix DB Failed!\n");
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
         "message: The script holds the transaction command BEGIN (statement 1)."},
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
        // Bad usage is followed by the usage text; everything else is one line.
        if (!c.errStart.ends_with("--bogus\n")) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Rows(), "");
    // The connection failure is one line naming the library's reason.
    const CliRun run = RunOn(m_db.Name() + "_missing", {"repair", ScriptFile(kTwoInserts)});
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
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

}  // namespace
}  // namespace kestrane::testing
