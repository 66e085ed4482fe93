// Database backup and Database restore as commands of the main window, with
// a stand-in tool that records how it was started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "BackupFixture.h"
#include "app/Resource.h"

namespace kestrane::backup_test {
namespace {

// Drives database backup and restore through the main window, mostly with shell scripts in place
// of the tool, and checks what each ending shows, logs and does to the connection. A test installs
// a script, attaches the window, queues answers for the file dialog and the question in m_view,
// and then calls BackUpDatabase, RestoreDatabase or OnCommand. The recording script leaves an
// argument file, which tells whether and how it was started; a leftover one would mislead, so
// loops that expect a new one remove it first. Fill puts the tool and file paths, known only at
// run time, into expected texts.
constexpr const char* kBlankMessage =
    "The path contains space character\nPlease select other path without space character";

// A path the tool must receive as it is: a command interpreter would split,
// expand or run parts of it.
std::string AwkwardPath(const fs::path& folder) { return (folder / "a;b$(id)`x`'q\"*&|c.dump").string(); }

std::string ReplaceQuestion(const std::string& path) {
    return "Replace the policy database with the backup in " + path +
           "? Changes made since that backup are lost.";
}

// One row of the outcome table: the first fields steer the recording script through its
// environment variables, the rest say what the window must return, show and log.
struct OutcomeCase {
    const char* name;
    int command;
    int toolExit;
    const char* toolSays;  // the line the tool prints on its standard error, or nullptr
    DatabaseToolOutcome outcome;
    // Expected, with {tool} and {path} filled in.
    std::vector<std::string> messages;
    std::string detail;  // of the first message; "" for none
    std::vector<std::string> newLogLines;
    // Also the expected enabled state of the command itself after the run, since a disconnected
    // window offers neither backup nor restore.
    bool connectedAfter;
};

// Replaces each occurrence of both keys; one expected log line holds {path} twice. The search goes
// on behind the inserted value, so a value that contains its own key cannot loop forever. With
// path "/a", "{path} to {path}" becomes "/a to {path}", the search resumes at 2, finds the key at
// 6 and gives "/a to /a".
std::string Fill(std::string text, const std::string& tool, const std::string& path) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tool}", tool}, {"{path}", path}}) {
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The working directory for the lifetime of the object.
class WorkingDirectory {
  public:
    // The initializer list runs before the body, so m_previous holds the old directory by the time
    // the new one is set.
    explicit WorkingDirectory(const fs::path& dir) : m_previous(fs::current_path()) { fs::current_path(dir); }
    // Runs also when a fatal assertion leaves the test early, so later tests in the process get
    // their directory back.
    ~WorkingDirectory() { fs::current_path(m_previous); }
    // A copy would set the directory back a second time, at a moment nobody expects.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    fs::path m_previous;
};

using BackupCommands = BackupWindowTest;

TEST_F(BackupCommands, ToolOutcomeDecidesMessageAndLogLineAndRestoreAlwaysDisconnects) {
    // The detail is the line the tool printed, or "exit code 3" when it failed without a word. A
    // line printed by a successful tool is shown as a detail but stays out of the log. Restore
    // rows expect a second message and log line for the disconnect, whether or not the tool
    // succeeded.
    const std::vector<OutcomeCase> cases = {
        {"backup succeeds",
         cmd::kDatabaseBackup,
         0,
         nullptr,
         DatabaseToolOutcome::Succeeded,
         {"Save vardel database successfully"},
         "",
         {"Save vardel database to {path} successfully."},
         true},
        {"backup fails silently",
         cmd::kDatabaseBackup,
         3,
         nullptr,
         DatabaseToolOutcome::Failed,
         {"Failed to save vardel database\n\"{tool}\" --save {path}"},
         "exit code 3",
         {"Save vardel database to {path} failed. exit code 3"},
         true},
        {"backup fails and says why",
         cmd::kDatabaseBackup,
         1,
         "Dalvane: cannot write {path}: No space left on device",
         DatabaseToolOutcome::Failed,
         {"Failed to save vardel database\n\"{tool}\" --save {path}"},
         "Dalvane: cannot write {path}: No space left on device",
         {"Save vardel database to {path} failed. Dalvane: cannot write {path}: No space left on device"},
         true},
        {"restore succeeds",
         cmd::kDatabaseRestore,
         0,
         nullptr,
         DatabaseToolOutcome::Succeeded,
         {"Restore vardel database successfully", "Disconnect Successfully!"},
         "",
         {"Restore vardel database from {path} successfully.", "Disconnected from DB"},
         false},
        {"restore succeeds with a warning",
         cmd::kDatabaseRestore,
         0,
         "Dalvane: warning: the replaced database was kept as \"x\"",
         DatabaseToolOutcome::Succeeded,
         {"Restore vardel database successfully", "Disconnect Successfully!"},
         "Dalvane: warning: the replaced database was kept as \"x\"",
         {"Restore vardel database from {path} successfully.", "Disconnected from DB"},
         false},
        {"restore fails and says why",
         cmd::kDatabaseRestore,
         1,
         "Dalvane: {path} is not a database backup",
         DatabaseToolOutcome::Failed,
         {"Failed to restore vardel database\"{tool}\" --restore {path}", "Disconnect Successfully!"},
         "Dalvane: {path} is not a database backup",
         {"Restore vardel database from {path} failed. Dalvane: {path} is not a database backup",
          "Disconnected from DB"},
         false},
    };
    InstallRecordingTool();
    const std::string path = AwkwardPath(Work());
    const std::string tool = ToolPath().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window, and a restore leaves it disconnected, so each case attaches
        // anew.
        AttachTo("postgres");
        ::setenv("KX_DALVANE_EXIT", std::to_string(c.toolExit).c_str(), 1);
        if (c.toolSays != nullptr) {
            ::setenv("KX_DALVANE_SAYS", Fill(c.toolSays, tool, path).c_str(), 1);
        } else {
            ::unsetenv("KX_DALVANE_SAYS");
        }
        // Without this, the arguments of the case before could pass for those of a tool that was
        // not started.
        fs::remove(ArgsFile());
        m_view.messages.clear();
        m_view.detailedMessages.clear();
        m_view.questions.clear();
        m_view.fileDialogsShown.clear();
        // The log grows from case to case. Taking its length after AttachTo keeps earlier lines,
        // and those of connecting, out of the comparison below.
        const std::size_t logBefore = Log().size();
        const bool backup = c.command == cmd::kDatabaseBackup;
        (backup ? m_view.saveFileAnswers : m_view.openFileAnswers).push_back(path);
        // Queued for backups too, though they must not ask: the check of the questions below would
        // show it if they did.
        m_view.yesNoAnswers = {true};

        EXPECT_EQ(backup ? Dlg().BackUpDatabase() : Dlg().RestoreDatabase(), c.outcome);

        // The awkward path must arrive as one argument. Had a shell taken it apart, the recorded
        // list would differ in content or length.
        EXPECT_EQ(ToolArguments(), ExpectedArguments("postgres", backup ? "--save" : "--restore", path));
        std::vector<std::string> messages;
        for (const auto& m : c.messages) messages.push_back(Fill(m, tool, path));
        EXPECT_EQ(m_view.messages, messages);
        if (c.detail.empty()) {
            EXPECT_TRUE(m_view.detailedMessages.empty());
        } else {
            // Fatal, because the next two lines read element 0.
            ASSERT_EQ(m_view.detailedMessages.size(), 1u);
            // The detail belongs to the message about the tool, not to the disconnect message that
            // follows it after a restore.
            EXPECT_EQ(m_view.detailedMessages[0].first, messages[0]);
            EXPECT_EQ(m_view.detailedMessages[0].second, Fill(c.detail, tool, path));
        }
        const std::vector<std::string> log = Log();
        std::vector<std::string> newLines(log.begin() + static_cast<std::ptrdiff_t>(logBefore), log.end());
        std::vector<std::string> expectedLines;
        for (const auto& l : c.newLogLines) expectedLines.push_back(Fill(l, tool, path));
        EXPECT_EQ(newLines, expectedLines);
        // Only a restore asks, and its question defaults to No.
        EXPECT_EQ(m_view.questions,
                  backup ? std::vector<std::string>{} : std::vector<std::string>{ReplaceQuestion(path)});
        // The loop does not clear this list, and the table has its backups first. A backup row
        // placed after a restore could find that restore's question still in it.
        EXPECT_EQ(m_view.defaultNoQuestions.empty(), backup);
        EXPECT_EQ(Dlg().IsConnected(), c.connectedAfter);
        EXPECT_EQ(Dlg().IsCommandEnabled(c.command), c.connectedAfter);
        // Zero means that each wait cursor that was begun has also been ended, on failures as
        // well.
        EXPECT_EQ(m_view.waitCursorDepth, 0);
        // Backup files first, all files second, no default extension; save: the
        // overwrite question and a name of today's date; open: neither.
        ASSERT_EQ(m_view.fileDialogsShown.size(), 1u);
        const FileDialogOptions& shown = m_view.fileDialogsShown[0];
        const std::vector<std::pair<std::string, std::string>> filters = {
            {"Backup Files (*.backup)", "*.backup"}, {"All Files (*.*)", "*.*"}};
        EXPECT_EQ(shown.filters, filters);
        EXPECT_TRUE(shown.defaultExtension.empty());
        EXPECT_EQ(shown.confirmOverwrite, backup);
        if (backup) {
            // Checks the form only: one word without blanks, then groups of four, two and two
            // digits. The digits are not compared with the clock.
            EXPECT_TRUE(std::regex_match(shown.suggestedName, std::regex(R"(\w+-\d{4}-\d{2}-\d{2}\.backup)")))
                << shown.suggestedName;
        } else {
            EXPECT_EQ(shown.suggestedName, "");
        }
    }
}

TEST_F(BackupCommands, RestoreAnsweredNoStartsNothingAndStaysConnected) {
    InstallRecordingTool();
    const std::string path = (Work() / "policy.dump").string();
    AttachTo("postgres");
    // The whole log is kept, because a declined restore must not add even one line.
    const auto logBefore = Log();
    m_view.openFileAnswers = {path};
    m_view.yesNoAnswers.clear();  // the question's default: No

    EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Declined);

    EXPECT_EQ(m_view.defaultNoQuestions, std::vector<std::string>{ReplaceQuestion(path)});
    EXPECT_TRUE(m_view.messages.empty());
    // The script creates this file before it does anything else, even without arguments, so its
    // absence shows that the tool was not started.
    EXPECT_FALSE(fs::exists(ArgsFile()));
    EXPECT_EQ(Log(), logBefore);
    EXPECT_TRUE(Dlg().IsConnected());
}

// The tool learns the database from its command line only: the client
// library's variables in Kestrane's environment do not reach it.
TEST_F(BackupCommands, TheToolGetsTheConnectedDatabaseAndNoLibpqSettings) {
    InstallRecordingTool();
    const struct {
        const char* name;
        const char* value;
    } variables[] = {{"PGDATABASE", "vxclean"},   {"PGHOST", "db.example"},        {"PGPORT", "6543"},
                     {"PGUSER", "intruder"},      {"PGOPTIONS", "-c role=nobody"}, {"PGSERVICE", "elsewhere"},
                     {"PG_BINDIR", "/opt/pg/bin"}};
    const std::string path = (Work() / "policy.dump").string();
    AttachTo("postgres");
    // Set only after AttachTo, so that the test's own connection is not made with these values.
    for (const auto& variable : variables) ::setenv(variable.name, variable.value, 1);
    m_view.saveFileAnswers = {path};
    const DatabaseToolOutcome outcome = Dlg().BackUpDatabase();
    // The environment belongs to the whole process, so the variables go before any check and do
    // not reach the tests that follow.
    for (const auto& variable : variables) ::unsetenv(variable.name);

    EXPECT_EQ(outcome, DatabaseToolOutcome::Succeeded);
    EXPECT_EQ(ToolArguments(), ExpectedArguments("postgres", "--save", path));
    // PG_BINDIR is the tool's own setting, not the library's.
    EXPECT_EQ(ToolEnvironment(), std::vector<std::string>{"PG_BINDIR=/opt/pg/bin"});
}

// The installation path is absolute here, so the commands are not refused early: the file dialog
// still takes its answer and the failure comes from the start itself. Both commands must report it
// like any other failed run.
TEST_F(BackupCommands, AToolThatCannotStartIsAFailureWithTheCommandLineAndTheReason) {
    // No bin/Dalvane below the installation directory.
    const std::string tool = ToolPath().string();
    const std::string path = (Work() / "policy.dump").string();
    // The last part is the system's own text for a missing file.
    const std::string reason = "cannot start " + tool + ": No such file or directory";

    AttachTo("postgres");
    m_view.saveFileAnswers.push_back(path);
    EXPECT_EQ(Dlg().BackUpDatabase(), DatabaseToolOutcome::Failed);
    EXPECT_EQ(m_view.messages,
              std::vector<std::string>{"Failed to save vardel database\n\"" + tool + "\" --save " + path});
    EXPECT_EQ(m_view.detailedMessages.at(0).second, reason);
    EXPECT_EQ(Log().back(), "Save vardel database to " + path + " failed. " + reason);
    EXPECT_TRUE(Dlg().IsConnected());

    m_view.messages.clear();
    m_view.openFileAnswers.push_back(path);
    m_view.yesNoAnswers = {true};
    EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Failed);
    // The restore disconnects although its tool never ran: once the question is answered with Yes,
    // a failure to start counts as a failed restore.
    EXPECT_EQ(m_view.messages,
              (std::vector<std::string>{"Failed to restore vardel database\"" + tool + "\" --restore " + path,
                                        "Disconnect Successfully!"}));
    // Index 1, because only messages was cleared above and the backup's detail is still at index
    // 0.
    EXPECT_EQ(m_view.detailedMessages.at(1).second, reason);
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_EQ(m_view.waitCursorDepth, 0);
}

TEST_F(BackupCommands, APathWithABlankIsRefusedAndTheDialogReturns) {
    InstallRecordingTool();
    // The blank sits in the folder name, so the whole path must be checked and not just the file
    // name. The folder need not exist, as the path is refused first.
    const std::string blank = (Work() / "my backups" / "a.dmp").string();
    const std::string good = (Work() / "a.dmp").string();
    for (const int command : {cmd::kDatabaseBackup, cmd::kDatabaseRestore}) {
        const bool backup = command == cmd::kDatabaseBackup;
        // A reference, so the assignments below fill the queue that belongs to the command of this
        // pass.
        auto& answers = backup ? m_view.saveFileAnswers : m_view.openFileAnswers;
        SCOPED_TRACE(backup ? "backup" : "restore");
        AttachTo("postgres");

        // Blank, blank again, then Cancel: nothing runs, nothing is logged,
        // and a cancelled restore keeps the connection.
        m_view.messages.clear();
        m_view.fileDialogsShown.clear();
        fs::remove(ArgsFile());
        const auto logBefore = Log();
        // One answer for each dialog: two refused paths bring the dialog back twice, and the empty
        // optional is Cancel. That makes the three dialogs and two messages expected below.
        answers = {blank, blank, std::nullopt};
        Dlg().OnCommand(command);
        EXPECT_EQ(m_view.messages, (std::vector<std::string>{kBlankMessage, kBlankMessage}));
        EXPECT_EQ(m_view.fileDialogsShown.size(), 3u);
        EXPECT_FALSE(fs::exists(ArgsFile()));
        EXPECT_EQ(Log(), logBefore);
        EXPECT_TRUE(Dlg().IsConnected());

        // Blank, then a good path: the tool gets the good one.
        m_view.messages.clear();
        answers = {blank, good};
        // Needed by the restore, whose question would otherwise be answered with its default, No.
        m_view.yesNoAnswers = {true};
        Dlg().OnCommand(command);
        // Only the first message is compared, because those after it differ between backup and
        // restore.
        EXPECT_EQ(m_view.messages.front(), kBlankMessage);
        EXPECT_EQ(ToolArguments(), ExpectedArguments("postgres", backup ? "--save" : "--restore", good));
    }
}

TEST_F(BackupCommands, WithoutAnAbsoluteInstallPathNeitherCommandStartsAnything) {
    InstallRecordingTool();
    // The working directory holds the tool under the relative name: a relative
    // setting must still not reach it.
    const WorkingDirectory inWork(Work());
    // Just the last part of the installation path, which resolves from the working directory set
    // above.
    const std::string relative = InstallDir().filename().string();
    // Proves that the relative name does lead to a tool that could start. Otherwise the "relative"
    // case would pass merely because nothing was there.
    ASSERT_TRUE(fs::exists(fs::path(relative) / "bin" / "Dalvane"));
    const struct {
        const char* name;
        // An empty optional stands for no setting at all, an empty string for a setting without
        // content; both must be refused.
        std::optional<std::string> installPath;
    } settings[] = {{"missing", std::nullopt}, {"empty", std::string()}, {"relative", relative}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        m_view.installPath = setting.installPath;
        AttachTo("postgres");
        m_view.messages.clear();
        m_view.fileDialogsShown.clear();
        // No dialog should open, but the answers are queued all the same: if one did, the run
        // would go ahead and leave an argument file for the checks to find.
        m_view.saveFileAnswers = {(Work() / "a.dump").string()};
        m_view.openFileAnswers = {(Work() / "a.dump").string()};
        m_view.yesNoAnswers = {true};
        const auto logBefore = Log();

        EXPECT_EQ(Dlg().BackUpDatabase(), DatabaseToolOutcome::NoInstallation);
        EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::NoInstallation);

        // No command line follows these texts, because without an installation there is no tool
        // path to show. The backup text keeps its line break, the restore text has none.
        EXPECT_EQ(m_view.messages, (std::vector<std::string>{"Failed to save vardel database\n",
                                                             "Failed to restore vardel database"}));
        EXPECT_TRUE(m_view.fileDialogsShown.empty());
        EXPECT_FALSE(fs::exists(ArgsFile()));
        EXPECT_EQ(Log(), logBefore);
        // A restore refused this early keeps the connection, unlike one whose tool fails to start.
        EXPECT_TRUE(Dlg().IsConnected());
    }
}

TEST_F(BackupCommands, OfferedOnlyWhileConnectedOnTheLocalHost) {
    InstallRecordingTool();
    const int commands[] = {cmd::kDatabaseBackup, cmd::kDatabaseRestore};
    for (const int command : commands) EXPECT_FALSE(Dlg().IsCommandEnabled(command)) << "disconnected";

    // Connected but remote: this tells the rule about the local host apart from the rule about
    // being connected.
    AttachTo("postgres", ConnectionType::RemoteServer);
    m_view.saveFileAnswers = {(Work() / "a.dump").string()};
    m_view.openFileAnswers = {(Work() / "a.dump").string()};
    for (const int command : commands) {
        EXPECT_FALSE(Dlg().IsCommandEnabled(command)) << "remote";
        Dlg().OnCommand(command);  // dropped without a trace
    }
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_TRUE(m_view.fileDialogsShown.empty());
    EXPECT_FALSE(fs::exists(ArgsFile()));
    EXPECT_TRUE(Dlg().IsConnected());

    // The same window is attached again with the other type, so the rule must follow the current
    // connection.
    AttachTo("postgres", ConnectionType::LocalHost);
    for (const int command : commands) EXPECT_TRUE(Dlg().IsCommandEnabled(command)) << "local";
}

// The tool runs beside the window: pane 3 and the progress show the time
// since its start and the step it says it is at, and Cancel asks it to stop.
// What the message and the log then say depends on how the tool ended: it
// stopped (by itself, or killed after the grace period), or it had finished
// its job anyway, which then counts.
TEST_F(BackupCommands, CancelStopsTheToolAndTheOutcomeSaysWhatTookEffect) {
    // The time between the request to stop and the kill, short so that the script that ignores the
    // request does not hold up the test.
    constexpr std::chrono::milliseconds kGrace{300};
    // Each stand-in says a first step, a second one a little over a second
    // later, and then waits to be stopped.
    const auto tool = [](const std::string& onTerm) {
        // The trap comes first, so it is in place before any step is printed, and Cancel waits for
        // the second step. A shell runs a trap only when its current command has ended, so the
        // waiting is cut into sleeps of 0.05 seconds, well within the grace of 0.3. The 600 rounds
        // end a script that nobody stops after some 30 seconds.
        return "#!/bin/sh\n" + onTerm +
               "\necho 'Dalvane: first step ...' >&2; sleep 1.2; echo 'Dalvane: second step ...' >&2\n"
               "i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\nexit 0\n";
    };
    // The three endings of a cancelled run. Exit code 3 after the request counts as stopped,
    // without a detail; a kill adds the long warning; exit code 0 counts as a finished backup,
    // even though Cancel was asked for.
    const struct {
        const char* name;
        std::string script;
        DatabaseToolOutcome outcome;
        std::string message;
        std::string detail;
        std::string logLine;  // {path} filled in
    } cases[] = {
        {"stops by itself", tool("trap 'echo \"Dalvane: backup cancelled\" >&2; exit 3' TERM"),
         DatabaseToolOutcome::Stopped, "Save/Restore vardel database cancelled", "",
         "Save/Restore vardel database cancelled"},
        {"ignores SIGTERM and is killed", tool("trap '' TERM"), DatabaseToolOutcome::Stopped,
         "Save/Restore vardel database cancelled",
         "The save/restore tool did not stop by itself in time and was ended: a restore it was finishing "
         "may have replaced the database all the same, and a partial file beside the backup or the "
         "database it was restoring into may be left behind.",
         "Save/Restore vardel database cancelled"},
        {"had finished its job", tool("trap 'exit 0' TERM"), DatabaseToolOutcome::Succeeded,
         "Save vardel database successfully", "", "Save vardel database to {path} successfully."},
    };
    const std::string path = (Work() / "policy.dump").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTool(c.script);
        AttachTo("postgres");
        Dlg().GetSession().Tool().SetStopGrace(kGrace);
        m_view.messages.clear();
        m_view.detailedMessages.clear();
        m_view.saveFileAnswers = {path};
        // The text of pane 3 before the run, which must be back once the run is over.
        const std::string paneBefore = Dlg().StatusPanes()[3];
        std::vector<std::string> shown;
        bool waited = true;
        bool paneFollows = true;
        std::chrono::steady_clock::time_point cancelled;
        // Called again and again while the tool runs, which lets the test look at the window, and
        // cancel, in the middle of BackUpDatabase.
        m_view.onPoll = [&] {
            // Keeps a text only when it differs from the one before, so the list shows the order
            // of the changes and not the number of polls.
            if (shown.empty() || shown.back() != m_view.progressText) shown.push_back(m_view.progressText);
            // Everything that could start a run or change the database waits.
            for (const int command : {cmd::kDatabaseBackup, cmd::kDatabaseRestore, cmd::kDisconnect,
                                      cmd::kClients, cmd::kRefresh}) {
                // The flag can only fall: one poll that finds one of these commands enabled leaves
                // it false for the check after the run.
                waited = waited && !Dlg().IsCommandEnabled(command);
            }
            // Commands that do not touch the database stay available, with About as the sample.
            waited = waited && Dlg().IsRunning() && Dlg().IsCommandEnabled(cmd::kAbout);
            paneFollows = paneFollows && Dlg().StatusPanes()[3] == m_view.progressText;
            // A default time point means that Cancel has not been asked for yet. Later polls still
            // see the second step, and this keeps them from cancelling again.
            if (m_view.progressText.ends_with("second step ...") && cancelled == decltype(cancelled){}) {
                cancelled = std::chrono::steady_clock::now();
                Dlg().CancelAnalysis();
            }
        };

        EXPECT_EQ(Dlg().BackUpDatabase(), c.outcome);
        // The function refers to locals of this pass of the loop, so it must not stay in the view
        // after they are gone.
        m_view.onPoll = nullptr;

        const auto stopping = std::chrono::steady_clock::now() - cancelled;
        // Far below the 30 seconds the script would last by itself, so the run ended because of
        // Cancel. The bound leaves ample room above the grace of 0.3 seconds.
        EXPECT_LT(stopping, std::chrono::seconds(3));
        EXPECT_TRUE(waited);
        EXPECT_TRUE(paneFollows);
        EXPECT_FALSE(Dlg().IsRunning());
        EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kDatabaseBackup));
        EXPECT_EQ(m_view.messages, std::vector<std::string>{c.message});
        if (c.detail.empty()) {
            EXPECT_TRUE(m_view.detailedMessages.empty());
        } else {
            ASSERT_EQ(m_view.detailedMessages.size(), 1u);
            EXPECT_EQ(m_view.detailedMessages[0].second, c.detail);
        }
        // The tool argument is empty because none of these log lines contains {tool}.
        EXPECT_EQ(Log().back(), Fill(c.logLine, "", path));
        // The time since the start, with the step the tool said last; pane 3
        // shows the same and, after the run, what it showed before.
        ASSERT_GE(shown.size(), 3u) << ::testing::PrintToString(shown);
        // Only the beginning is compared, because the first poll may come before or after the tool
        // has printed its first step.
        EXPECT_TRUE(shown.front().starts_with("Database backup (0:00)")) << shown.front();
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Database backup (0:00): first step ..."),
                  shown.end())
            << ::testing::PrintToString(shown);
        // Whole seconds are shown. The second step comes after 1.2 seconds and the grace adds at
        // most about 0.3, so the run is over near 1.5 and the last text still reads 0:01.
        EXPECT_EQ(shown.back(), "Database backup (0:01): second step ...") << ::testing::PrintToString(shown);
        EXPECT_EQ(Dlg().StatusPanes()[3], paneBefore);
        EXPECT_TRUE(Dlg().IsConnected());
    }
}

}  // namespace
}  // namespace kestrane::backup_test
