// Database backup and Database restore as commands of the main window, with
// a stand-in tool that records how it was started.
#include <gtest/gtest.h>

#include "BackupFixture.h"
#include "app/Resource.h"

namespace kestrane::backup_test {
namespace {

constexpr const char* kBlankMessage =
    "The path contains space character\nPlease select other path without space character";

// A path the tool must receive as it is: a command interpreter would split,
// expand or run parts of it.
std::string AwkwardPath(const fs::path& folder) { return (folder / "a;b$(id)`x`'q\"*&|c.dump").string(); }

struct OutcomeCase {
    const char* name;
    int command;
    int toolExit;
    // Expected, with {tool} and {path} filled in.
    std::vector<std::string> messages;
    std::vector<std::string> newLogLines;
    bool connectedAfter;
};

std::string Fill(std::string text, const std::string& tool, const std::string& path) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tool}", tool}, {"{path}", path}}) {
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

using BackupCommands = BackupWindowTest;

TEST_F(BackupCommands, ToolOutcomeDecidesMessageAndLogLineAndRestoreAlwaysDisconnects) {
    const std::vector<OutcomeCase> cases = {
        {"backup succeeds",
         cmd::kDatabaseBackup,
         0,
         {"Save vardel database successfully"},
         {"Save vardel database to {path} successfully."},
         true},
        {"backup fails",
         cmd::kDatabaseBackup,
         3,
         {"Failed to save vardel database\n\"{tool}\" --save {path}"},
         {"Save vardel database to {path} failed."},
         true},
        {"restore succeeds",
         cmd::kDatabaseRestore,
         0,
         {"Restore vardel database successfully", "Disconnect Successfully!"},
         {"Restore vardel database from {path} successfully.", "Disconnected from DB"},
         false},
        {"restore fails",
         cmd::kDatabaseRestore,
         1,
         {"Failed to restore vardel database\"{tool}\" --restore {path}", "Disconnect Successfully!"},
         {"Restore vardel database from {path} failed.", "Disconnected from DB"},
         false},
    };
    InstallRecordingTool();
    const std::string path = AwkwardPath(Work());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttachTo("postgres");
        ::setenv("KX_DALVANE_EXIT", std::to_string(c.toolExit).c_str(), 1);
        fs::remove(ArgsFile());
        m_view.messages.clear();
        m_view.fileDialogsShown.clear();
        const std::size_t logBefore = Log().size();
        const bool backup = c.command == cmd::kDatabaseBackup;
        (backup ? m_view.saveFileAnswers : m_view.openFileAnswers).push_back(path);

        Dlg().OnCommand(c.command);

        EXPECT_EQ(ToolArguments(), (std::vector<std::string>{backup ? "--save" : "--restore", path}));
        std::vector<std::string> messages;
        for (const auto& m : c.messages) messages.push_back(Fill(m, ToolPath().string(), path));
        EXPECT_EQ(m_view.messages, messages);
        const std::vector<std::string> log = Log();
        std::vector<std::string> newLines(log.begin() + static_cast<std::ptrdiff_t>(logBefore), log.end());
        std::vector<std::string> expectedLines;
        for (const auto& l : c.newLogLines) expectedLines.push_back(Fill(l, ToolPath().string(), path));
        EXPECT_EQ(newLines, expectedLines);
        EXPECT_EQ(Dlg().IsConnected(), c.connectedAfter);
        EXPECT_EQ(Dlg().IsCommandEnabled(c.command), c.connectedAfter);
        EXPECT_EQ(m_view.waitCursorDepth, 0);
        // Save: no filter, no default extension, the overwrite question; open: no question.
        ASSERT_EQ(m_view.fileDialogsShown.size(), 1u);
        EXPECT_TRUE(m_view.fileDialogsShown[0].filters.empty());
        EXPECT_TRUE(m_view.fileDialogsShown[0].defaultExtension.empty());
        EXPECT_EQ(m_view.fileDialogsShown[0].confirmOverwrite, backup);
    }
}

TEST_F(BackupCommands, AToolThatCannotStartIsAFailureWithTheCommandLine) {
    // No bin/Dalvane below the installation directory.
    const std::string tool = ToolPath().string();
    const std::string path = (Work() / "policy.dump").string();

    AttachTo("postgres");
    m_view.saveFileAnswers.push_back(path);
    Dlg().OnCommand(cmd::kDatabaseBackup);
    EXPECT_EQ(m_view.messages,
              std::vector<std::string>{"Failed to save vardel database\n\"" + tool + "\" --save " + path});
    EXPECT_EQ(Log().back(), "Save vardel database to " + path + " failed.");
    EXPECT_TRUE(Dlg().IsConnected());

    m_view.messages.clear();
    m_view.openFileAnswers.push_back(path);
    Dlg().OnCommand(cmd::kDatabaseRestore);
    EXPECT_EQ(m_view.messages,
              (std::vector<std::string>{"Failed to restore vardel database\"" + tool + "\" --restore " + path,
                                        "Disconnect Successfully!"}));
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_EQ(m_view.waitCursorDepth, 0);
}

TEST_F(BackupCommands, APathWithABlankIsRefusedAndTheDialogReturns) {
    InstallRecordingTool();
    const std::string blank = (Work() / "my backups" / "a.dmp").string();
    const std::string good = (Work() / "a.dmp").string();
    for (const int command : {cmd::kDatabaseBackup, cmd::kDatabaseRestore}) {
        const bool backup = command == cmd::kDatabaseBackup;
        auto& answers = backup ? m_view.saveFileAnswers : m_view.openFileAnswers;
        SCOPED_TRACE(backup ? "backup" : "restore");
        AttachTo("postgres");

        // Blank, blank again, then Cancel: nothing runs, nothing is logged,
        // and a cancelled restore keeps the connection.
        m_view.messages.clear();
        m_view.fileDialogsShown.clear();
        fs::remove(ArgsFile());
        const auto logBefore = Log();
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
        Dlg().OnCommand(command);
        EXPECT_EQ(m_view.messages.front(), kBlankMessage);
        EXPECT_EQ(ToolArguments(), (std::vector<std::string>{backup ? "--save" : "--restore", good}));
    }
}

TEST_F(BackupCommands, WithoutAnInstallPathNeitherCommandStartsAnything) {
    InstallRecordingTool();
    const struct {
        const char* name;
        std::optional<std::string> installPath;
    } settings[] = {{"missing", std::nullopt}, {"empty", std::string()}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        m_view.installPath = setting.installPath;
        AttachTo("postgres");
        m_view.messages.clear();
        m_view.fileDialogsShown.clear();
        m_view.saveFileAnswers = {(Work() / "a.dump").string()};
        m_view.openFileAnswers = {(Work() / "a.dump").string()};
        const auto logBefore = Log();

        Dlg().OnCommand(cmd::kDatabaseBackup);
        Dlg().OnCommand(cmd::kDatabaseRestore);

        EXPECT_EQ(m_view.messages, (std::vector<std::string>{"Failed to save vardel database\n",
                                                             "Failed to restore vardel database"}));
        EXPECT_TRUE(m_view.fileDialogsShown.empty());
        EXPECT_FALSE(fs::exists(ArgsFile()));
        EXPECT_EQ(Log(), logBefore);
        EXPECT_TRUE(Dlg().IsConnected());
    }
}

TEST_F(BackupCommands, OfferedOnlyWhileConnectedOnTheLocalHost) {
    InstallRecordingTool();
    const int commands[] = {cmd::kDatabaseBackup, cmd::kDatabaseRestore};
    for (const int command : commands) EXPECT_FALSE(Dlg().IsCommandEnabled(command)) << "disconnected";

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

    AttachTo("postgres", ConnectionType::LocalHost);
    for (const int command : commands) EXPECT_TRUE(Dlg().IsCommandEnabled(command)) << "local";
}

}  // namespace
}  // namespace kestrane::backup_test
