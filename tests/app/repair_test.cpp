// Repair against a database of its own: the whole pane as one transaction,
// all or nothing, whatever the administrator typed; and Save Script.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "WindowFixture.h"
#include "app/Resource.h"

namespace kestrane::testing {
namespace {

std::string Insert(int src, int dst) {
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + std::to_string(src) + ", " +
           std::to_string(dst) + ", 1); ";
}

constexpr const char* kReferenceRows =
    "select coalesce(string_agg(\"Src\" || '>' || \"Dst\", ',' order by \"Src\", \"Dst\"), '') "
    "from \"References\"";

class Repair : public WindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Ok());
        AttachTo(m_db.Name());
    }
    // The script as an analysis leaves it: in the repair script and the pane.
    void Generate(const std::string& script) {
        Dlg().SetRepairScript(script);
        Dlg().PushPanes();
    }
    // The references as the window's own session sees them.
    std::string ReferencesSeenByTheWindow() {
        const db::Result rows = Dlg().Db().Query(db::Sql(kReferenceRows));
        EXPECT_TRUE(rows.TuplesOk()) << rows.Error();
        return rows.Text(0, 0);
    }
    testsupport::TestDb m_db;
};

// Another session holds "References" as a maintenance job would: the script
// waits beside the window, which says who it waits for, and Cancel ends it
// at once with nothing committed and the lock holder untouched.
TEST_F(Repair, WaitsForALockBesideTheWindowAndCancelCommitsNothing) {
    db::Connection holder = testsupport::OpenConnection(m_db.Name());
    ASSERT_TRUE(holder.Query(db::Sql("set application_name = 'vxpolicyd'")).CommandOk());
    ASSERT_TRUE(holder.Query(db::Sql("begin")).CommandOk());
    ASSERT_TRUE(holder.Query(db::Sql("lock table \"References\" in access exclusive mode")).CommandOk());
    Generate(Insert(10, 20));

    std::string waiting;
    std::chrono::steady_clock::time_point cancelled;
    m_view.onPoll = [&] {
        const std::string pane = Dlg().StatusPanes()[3];
        if (!waiting.empty() || pane.find("waiting") == std::string::npos) return;
        waiting = pane;
        cancelled = std::chrono::steady_clock::now();
        Dlg().CancelAnalysis();
    };
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Cancelled);
    const auto ended = std::chrono::steady_clock::now();
    m_view.onPoll = nullptr;

    EXPECT_EQ(waiting.rfind("Repair: waiting for a lock on \"References\" held by process " +
                                std::to_string(holder.BackendPid()) + " (application \"vxpolicyd\", 00:00:0",
                            0),
              0u)
        << waiting;
    EXPECT_LT(ended - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB cancelled: nothing was changed"});
    EXPECT_EQ(LastLogMessage(), "Fix DB cancelled: nothing was changed");
    EXPECT_EQ(Dlg().Db().Transaction(), db::TransactionState::Idle);
    // The script stays for another try; the lock holder's transaction goes on.
    EXPECT_EQ(Dlg().RepairScript(), Insert(10, 20));
    EXPECT_EQ(holder.Transaction(), db::TransactionState::InTransaction);
    EXPECT_TRUE(holder.Query(db::Sql("select 1")).TuplesOk());
    ASSERT_TRUE(holder.Query(db::Sql("rollback")).CommandOk());
    EXPECT_EQ(m_db.Value(kReferenceRows), "");
}

// While a script runs the window says so, and how many statements it runs.
TEST_F(Repair, ShowsThatTheScriptRuns) {
    Generate(Insert(10, 20) + "\r\nselect pg_sleep(0.3);\r\n" + Insert(11, 21));
    std::vector<std::string> shown;
    m_view.onPoll = [&] {
        const std::string pane = Dlg().StatusPanes()[3];
        if (shown.empty() || shown.back() != pane) shown.push_back(pane);
    };
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Committed);
    m_view.onPoll = nullptr;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Repair: running 3 statements"), shown.end())
        << ::testing::PrintToString(shown);
}

TEST_F(Repair, SendsTheWholeScriptAsOneRequestInATransactionOfItsOwnAndEmptiesIt) {
    const std::string script = Insert(10, 20) + "\r\n" + Insert(11, 21);
    Generate(script);
    std::vector<std::string> sent;
    Dlg().Db().SetTrace(&sent);
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Committed);
    Dlg().Db().SetTrace(nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{"BEGIN", script, "COMMIT"}));
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20,11>21");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB Successfully!"});
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + script + "Successfully");
    // "Successfully" follows the last statement's "1); " directly.
    EXPECT_NE(Dlg().LogText().find("values (11, 21, 1); Successfully\r\n"), std::string::npos);
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(m_view.scriptPane, "");
    EXPECT_FALSE(Dlg().AreScriptButtonsEnabled());
}

// Whatever the pane holds, Repair either commits all of it and says so, or
// leaves the database as it was; and the window's session is idle afterwards.
TEST_F(Repair, CommitsAllOrNothingAndSaysTrulyWhatHappened) {
    // A reference checked only at commit time, to make a COMMIT fail.
    ASSERT_TRUE(
        m_db.Exec("create table kx_deferred (id integer primary key, parent integer "
                  "references kx_deferred (id) deferrable initially deferred)"));
    const std::string a = Insert(10, 20);
    const std::string b = Insert(11, 21);
    const std::string refused = "The script holds the transaction command ";
    enum class Logged { Nothing, Successfully, Failed };
    const struct {
        const char* name;
        std::string script;
        RepairOutcome outcome;
        std::string message;  // the message, or its start
        std::string committed;
        Logged logged;
    } cases[] = {
        {"two inserts", a + "\r\n" + b, RepairOutcome::Committed, "Fix DB Successfully!", "10>20,11>21",
         Logged::Successfully},
        {"one statement fails", a + "\r\n" + b + "\r\n" + a, RepairOutcome::Failed, "Fix DB Failed!", "",
         Logged::Failed},
        {"ends with a query", a + "\r\nselect count(*) from \"References\"", RepairOutcome::Committed,
         "Fix DB Successfully!", "10>20", Logged::Successfully},
        {"the commit fails", a + "\r\ninsert into kx_deferred values (1, 99);", RepairOutcome::Failed,
         "Fix DB Failed!", "", Logged::Failed},
        {"commits inside a DO block", "do $$ begin " + a + " commit; " + a + " end $$", RepairOutcome::Failed,
         "Fix DB Failed!", "", Logged::Failed},
        {"copies from the client", a + "\r\ncopy \"References\" from stdin;", RepairOutcome::Failed,
         "Fix DB Failed!", "", Logged::Failed},
        {"transaction words where the server reads none", a + " -- commit later\r\nselect 'ROLLBACK';",
         RepairOutcome::Committed, "Fix DB Successfully!", "10>20", Logged::Successfully},
        {"BEGIN ... COMMIT, then a failing insert", "BEGIN; " + a + " COMMIT; " + a, RepairOutcome::Refused,
         refused + "BEGIN (statement 1, line 1).", "", Logged::Nothing},
        {"BEGIN without an end", "BEGIN; " + a, RepairOutcome::Refused,
         refused + "BEGIN (statement 1, line 1).", "", Logged::Nothing},
        {"ROLLBACK at the end", a + " ROLLBACK;", RepairOutcome::Refused,
         refused + "ROLLBACK (statement 2, line 1).", "", Logged::Nothing},
        {"a savepoint", a + "\r\nsavepoint s; " + b, RepairOutcome::Refused,
         refused + "SAVEPOINT (statement 2, line 2).", "", Logged::Nothing},
        // Scripts that hid a COMMIT from a looser reading: the first insert
        // would be committed before the rest failed or ran on its own.
        {"a COMMIT behind a comment that ends at a CR", a + " -- x\rCOMMIT; " + a, RepairOutcome::Refused,
         refused + "COMMIT (statement 2, line 2).", "", Logged::Nothing},
        {"a COMMIT after a function named begin",
         "create function begin() returns int language sql as 'select 1'; commit; " + a,
         RepairOutcome::Refused, refused + "COMMIT (statement 2, line 1).", "", Logged::Nothing},
        {"a hidden trailing BEGIN", a + " -- x\rcommit; " + b + " -- y\rbegin", RepairOutcome::Refused,
         refused + "COMMIT (statement 2, line 2).", "", Logged::Nothing},
        {"a NUL byte", a + "\r\n" + std::string(1, '\0') + b, RepairOutcome::Refused,
         "The script holds a NUL character (byte " + std::to_string(a.size() + 3) + ")", "", Logged::Nothing},
        {"comments only", "-- nothing to do\r\n/* really */\r\n", RepairOutcome::NothingToFix,
         "No need to fix DB!", "", Logged::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_db.Exec("delete from \"References\"; delete from kx_deferred;"));
        Generate(c.script);
        m_view.messages.clear();
        const std::string logBefore = Dlg().LogText();
        std::vector<std::string> sent;
        Dlg().Db().SetTrace(&sent);

        EXPECT_EQ(Dlg().Repair(), c.outcome);

        Dlg().Db().SetTrace(nullptr);
        ASSERT_EQ(m_view.messages.size(), 1u);
        EXPECT_TRUE(m_view.messages[0].starts_with(c.message)) << m_view.messages[0];
        EXPECT_EQ(m_db.Value(kReferenceRows), c.committed);
        // No transaction is left open: the window sees what was committed.
        EXPECT_EQ(Dlg().Db().Transaction(), db::TransactionState::Idle);
        EXPECT_EQ(ReferencesSeenByTheWindow(), c.committed);
        switch (c.logged) {
            case Logged::Nothing:
                EXPECT_EQ(Dlg().LogText(), logBefore);
                EXPECT_TRUE(sent.empty()) << "refused before anything is sent";
                EXPECT_EQ(Dlg().RepairScript(), c.script);
                break;
            case Logged::Successfully:
                EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + c.script + "Successfully");
                EXPECT_EQ(Dlg().RepairScript(), "");
                break;
            case Logged::Failed:
                EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + c.script + "Failed");
                EXPECT_EQ(Dlg().RepairScript(), c.script);
                break;
        }
    }
}

TEST_F(Repair, RunsThePaneAsEdited) {
    Generate(Insert(10, 20));
    m_view.scriptPane = Insert(30, 40) + "\r\n" + Insert(31, 41);
    Dlg().OnRepair();
    EXPECT_EQ(m_db.Value(kReferenceRows), "30>40,31>41");
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + Insert(30, 40) + "\r\n" + Insert(31, 41) + "Successfully");
}

TEST_F(Repair, EditsMadeAfterARepairSurviveTheNextLogLine) {
    Generate("BEGIN; " + Insert(10, 20) + " COMMIT;");
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Refused);
    // The administrator takes the transaction commands out; before Repair is
    // pressed again, something else writes a log line.
    m_view.scriptPane = Insert(10, 20);
    ASSERT_TRUE(Dlg().WriteLog("Save vardel database to /tmp/a.dump successfully."));
    EXPECT_EQ(m_view.scriptPane, Insert(10, 20));
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Committed);
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20");
}

TEST_F(Repair, RefusesWithoutConnectionOrWithAnEmptyPane) {
    Generate(Insert(10, 20));
    m_view.scriptPane = "";
    Dlg().OnRepair();
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"No need to fix DB!"});

    m_view.messages.clear();
    Dlg().OnCommand(cmd::kDisconnect);
    m_view.messages.clear();
    Generate(Insert(10, 20));
    Dlg().OnRepair();
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Please connect database firstly!"});
    EXPECT_EQ(m_db.Value(kReferenceRows), "");
    EXPECT_EQ(Dlg().RepairScript(), Insert(10, 20));
}

TEST_F(Repair, ReRunsTheLastAnalysisAfterwards) {
    // Clients is the last analysis: Refresh runs it once Repair has ended.
    Dlg().SetLastAnalysisCommand(cmd::kClients);
    Generate(Insert(10, 20));
    Dlg().OnRepair();
    EXPECT_EQ(LastLogMessage(), "Clients analyzed complete");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB Successfully!"});
}

TEST_F(Repair, UnwritableLogStopsAfterTheCommitWithTheScriptEmptied) {
    Generate(Insert(10, 20));
    Dlg().SetLastAnalysisCommand(cmd::kClients);
    std::filesystem::remove(LogPath());
    std::filesystem::create_directory(LogPath());
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::CommittedLogFailed);
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20");
    ASSERT_EQ(m_view.messages.size(), 1u);  // the log file's message, nothing after it
    EXPECT_NE(m_view.messages[0].find(LogPath().string()), std::string::npos);
    // The committed script cannot be run twice by accident; no Refresh ran.
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_TRUE(LastLogMessage().starts_with("Fix DB:"));
}

// ---- Save Script ---------------------------------------------------------------

class SaveScript : public WindowTest {
  protected:
    // The script as an analysis leaves it: in the repair script and the pane.
    void Generate(const std::string& script) {
        Dlg().SetRepairScript(script);
        Dlg().PushPanes();
    }
    // The names in the window's directory, but the log.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir())) {
            if (entry.path() != LogPath()) names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SaveScript, SavesWhatThePaneShowsAddsTheExtensionAndKeepsTheEdit) {
    const std::string generated = Insert(10, 20) + "\r\n" + Insert(11, 21);
    Generate(generated);
    // An administrator adds a line in the pane; CR LF and an 8-bit character,
    // no final line break: written unchanged.
    const std::string edited = generated + "\r\n-- checked by caf\xe9\r\n" + Insert(12, 22);
    m_view.scriptPane = edited;
    const auto typed = (Dir() / "fix").string();
    m_view.saveFileAnswers = {typed};
    Dlg().OnSaveScript();

    ASSERT_EQ(m_view.fileDialogsShown.size(), 1u);
    const FileDialogOptions& shown = m_view.fileDialogsShown[0];
    EXPECT_EQ(shown.filters, (std::vector<std::pair<std::string, std::string>>{{"Sql Files (*.sql)", "*.sql"},
                                                                               {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(shown.defaultExtension, "sql");
    EXPECT_TRUE(shown.confirmOverwrite);
    EXPECT_EQ(ReadBytes(typed + ".sql"), edited);
    EXPECT_EQ(LastLogMessage(), "Save script to " + typed + ".sqlsuccessfully");
    // The log line did not put the generated script back over the edit.
    EXPECT_EQ(m_view.scriptPane, edited);
    EXPECT_EQ(LogMessages(m_view.logPane).back(), "Save script to " + typed + ".sqlsuccessfully");
    EXPECT_EQ(Dlg().RepairScript(), generated);
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(Files(), std::vector<std::string>{"fix.sql"});
}

TEST_F(SaveScript, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
    const auto path = Dir() / "old.sql";
    WriteBytes(path, std::string(1000, 'x'));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Generate("select 1");
    m_view.saveFileAnswers = {path.string()};
    Dlg().OnSaveScript();
    EXPECT_EQ(ReadBytes(path), "select 1");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Files(), std::vector<std::string>{"old.sql"});
}

TEST_F(SaveScript, AFailedWriteLeavesTheOldFileAsItWas) {
    const auto path = Dir() / "kept.sql";
    WriteBytes(path, "the saved script");
    // The new script does not fit under the file size limit: the write fails
    // (SIGXFSZ ignored, as the programs do) and nothing may replace the file.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Generate(std::string(10000, 'y'));
    m_view.saveFileAnswers = {path.string()};
    const std::string logBefore = Dlg().LogText();
    Dlg().OnSaveScript();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Failed to save script to a file"});
    EXPECT_EQ(ReadBytes(path), "the saved script");
    EXPECT_EQ(Dlg().LogText(), logBefore);
    EXPECT_EQ(Files(), std::vector<std::string>{"kept.sql"});  // no half-written file left beside it
}

TEST_F(SaveScript, CancelOrUnopenableFileWritesNoLogLine) {
    Generate("select 1");
    const std::string log = Dlg().LogText();
    m_view.saveFileAnswers = {std::nullopt};
    Dlg().OnSaveScript();
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(Dlg().LogText(), log);

    fs::create_directory(Dir() / "folder.sql");
    for (const fs::path& path : {Dir() / "missing-folder" / "fix.sql", Dir() / "folder.sql"}) {
        SCOPED_TRACE(path.string());
        m_view.messages.clear();
        m_view.saveFileAnswers = {path.string()};
        Dlg().OnSaveScript();
        EXPECT_EQ(m_view.messages, std::vector<std::string>{"Failed to save script to a file"});
        EXPECT_EQ(Dlg().LogText(), log);
    }
}

}  // namespace
}  // namespace kestrane::testing
