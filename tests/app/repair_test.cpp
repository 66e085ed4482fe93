// Repair against a database of its own, and Save Script.
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "app/Resource.h"

namespace kestrane::testing {
namespace {

std::string Insert(int src, int dst) {
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + std::to_string(src) + ", " +
           std::to_string(dst) + ", 1); ";
}

const char* kReferenceRows =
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
    testsupport::TestDb m_db;
};

TEST_F(Repair, SendsTheWholeScriptAsOneRequestAndEmptiesIt) {
    const std::string script = Insert(10, 20) + "\r\n" + Insert(11, 21);
    Generate(script);
    const long long before = Dlg().Db().StatementsSent();
    Dlg().OnRepair();
    EXPECT_EQ(Dlg().Db().StatementsSent(), before + 1);
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20,11>21");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB Successfully!"});
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + script + "Successfully");
    // "Successfully" follows the last statement's "1); " directly.
    EXPECT_NE(Dlg().LogText().find("values (11, 21, 1); Successfully\r\n"), std::string::npos);
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(m_view.scriptPane, "");
    EXPECT_FALSE(Dlg().AreScriptButtonsEnabled());
}

TEST_F(Repair, OneFailingStatementAppliesNoneAndKeepsTheScript) {
    // The second insert repeats the first pair: the primary key rejects it.
    const std::string script = Insert(10, 20) + "\r\n" + Insert(12, 22) + "\r\n" + Insert(10, 20);
    Generate(script);
    Dlg().OnRepair();
    EXPECT_EQ(m_db.Value(kReferenceRows), "");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB Failed!"});
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + script + "Failed");
    EXPECT_EQ(Dlg().RepairScript(), script);
    EXPECT_EQ(m_view.scriptPane, script);
    EXPECT_TRUE(Dlg().AreScriptButtonsEnabled());
}

TEST_F(Repair, RunsThePaneAsEdited) {
    Generate(Insert(10, 20));
    m_view.scriptPane = Insert(30, 40) + "\r\n" + Insert(31, 41);
    Dlg().OnRepair();
    EXPECT_EQ(m_db.Value(kReferenceRows), "30>40,31>41");
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + Insert(30, 40) + "\r\n" + Insert(31, 41) + "Successfully");
}

TEST_F(Repair, ScriptEndingWithAQueryHasCommittedAndIsASuccess) {
    Generate(Insert(10, 20) + "\r\nselect count(*) from \"References\"");
    Dlg().OnRepair();
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Fix DB Successfully!"});
    EXPECT_TRUE(LastLogMessage().ends_with("Successfully"));
    EXPECT_EQ(Dlg().RepairScript(), "");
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
    Dlg().OnRepair();
    EXPECT_EQ(m_db.Value(kReferenceRows), "10>20");
    ASSERT_EQ(m_view.messages.size(), 1u);  // the log file's message, nothing after it
    EXPECT_NE(m_view.messages[0].find(LogPath().string()), std::string::npos);
    // The committed script cannot be run twice by accident; no Refresh ran.
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_TRUE(LastLogMessage().starts_with("Fix DB:"));
}

// ---- Save Script ---------------------------------------------------------------

using SaveScript = WindowTest;

TEST_F(SaveScript, WritesTheScriptBytesAddsTheExtensionAndLogs) {
    // CR LF, an 8-bit character and no final line break: written unchanged.
    const std::string script = Insert(10, 20) + "\r\n-- caf\xe9\r\n" + Insert(11, 21);
    Dlg().SetRepairScript(script);
    Dlg().PushPanes();
    m_view.scriptPane = "edited in the pane";  // not taken: Save Script does not pull
    const auto typed = (Dir() / "fix").string();
    m_view.saveFileAnswers = {typed};
    Dlg().OnSaveScript();

    ASSERT_EQ(m_view.fileDialogsShown.size(), 1u);
    const FileDialogOptions& shown = m_view.fileDialogsShown[0];
    EXPECT_EQ(shown.filters, (std::vector<std::pair<std::string, std::string>>{{"Sql Files (*.sql)", "*.sql"},
                                                                               {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(shown.defaultExtension, "sql");
    EXPECT_TRUE(shown.confirmOverwrite);
    EXPECT_EQ(ReadBytes(typed + ".sql"), script);
    EXPECT_EQ(LastLogMessage(), "Save script to " + typed + ".sqlsuccessfully");
    EXPECT_EQ(m_view.scriptPane, script);  // the log line pushed the panes
    EXPECT_EQ(Dlg().RepairScript(), script);
    EXPECT_TRUE(m_view.messages.empty());
}

TEST_F(SaveScript, OverwritesALongerFileExactly) {
    const auto path = Dir() / "old.sql";
    WriteBytes(path, std::string(1000, 'x'));
    Dlg().SetRepairScript("select 1");
    m_view.saveFileAnswers = {path.string()};
    Dlg().OnSaveScript();
    EXPECT_EQ(ReadBytes(path), "select 1");
}

TEST_F(SaveScript, CancelOrUnopenableFileWritesNoLogLine) {
    Dlg().SetRepairScript("select 1");
    const std::string log = Dlg().LogText();
    m_view.saveFileAnswers = {std::nullopt};
    Dlg().OnSaveScript();
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(Dlg().LogText(), log);

    m_view.saveFileAnswers = {(Dir() / "missing-folder" / "fix.sql").string()};
    Dlg().OnSaveScript();
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Failed to save script to a file"});
    EXPECT_EQ(Dlg().LogText(), log);
}

}  // namespace
}  // namespace kestrane::testing
