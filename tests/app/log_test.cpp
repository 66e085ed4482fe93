// The activity log: line format, the file over several runs, and a log file
// that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "WindowFixture.h"
#include "app/Resource.h"
#include "services/Texts.h"

namespace kestrane::testing {
namespace {

TEST(ActivityLog, TwoRunsAppendToOneFileWhileEachPaneShowsItsOwnRun) {
    TempDir temp("app");
    const std::string path = (temp.Path() / "Kestrane.log").string();
    std::string firstPane;
    {
        CScriptedView view;
        CKestraneDlg dlg(view, path);
        dlg.OnInitDialog();
        (void)dlg.WriteLog("first run");
        dlg.OnCommand(cmd::kExit);
        EXPECT_TRUE(view.ended);
        firstPane = view.logPane;
    }  // the window is destroyed
    CScriptedView view;
    {
        CKestraneDlg dlg(view, path);
        dlg.OnInitDialog();
        (void)dlg.WriteLog("second run");
        EXPECT_EQ(LogMessages(view.logPane), (std::vector<std::string>{"Kestrane start up", "second run"}));
        dlg.OnDestroy();
        dlg.OnDestroy();  // written once, however often the view reports it
    }
    EXPECT_EQ(LogMessages(firstPane), (std::vector<std::string>{"Kestrane start up", "first run"}));
    const std::string file = ReadBytes(path);
    EXPECT_EQ(LogMessages(file),
              (std::vector<std::string>{"Kestrane start up", "first run", "Kestrane closed",
                                        "Kestrane start up", "second run", "Kestrane closed"}));
    // The second run's pane text is exactly the tail of the file.
    EXPECT_TRUE(file.ends_with(view.logPane));
}

// A line is one line whatever its text holds (a reason typed with a line
// break and what looks like the next line's time, a terminal command); only
// the record of a repair holds more lines, its script's own, and only its
// first carries a timestamp.
TEST_F(WindowTest, LineIsTimestampMessageCrLfAndOnlyARepairRecordSpansLines) {
    ASSERT_TRUE(
        Dlg().WriteLog("Accepted finding 101 of clients: ok\r\n12/15/2026 09:00:00  Forged\x1b[2J\x7f"));
    Notices notices;
    ASSERT_TRUE(Dlg().GetSession().WriteLogLines(texts::FixLog("select 1\r\nselect 2\r\n", true), notices));
    const std::string file = ReadBytes(LogPath());
    EXPECT_EQ(file, Dlg().LogText());
    EXPECT_EQ(m_view.logPane, Dlg().LogText());
    const std::regex whole(
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  Kestrane start up\r\n)"
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  Accepted finding 101 of clients: )"
        R"(ok\\r\\n12/15/2026 09:00:00  Forged\\x1B\[2J\\x7F\r\n)"
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  Fix DB:\r\nselect 1\r\nselect 2\r\nSuccessfully\r\n)");
    EXPECT_TRUE(std::regex_match(file, whole)) << file;
}

TEST_F(WindowTest, ALogLineKeepsEditsInTheScriptPaneAndANewScriptReplacesThem) {
    Dlg().SetRepairScript("insert 1");
    Dlg().PushPanes();
    m_view.scriptPane = "insert 1\r\ninsert 2 typed but not taken";
    ASSERT_TRUE(Dlg().WriteLog("anything"));
    EXPECT_EQ(m_view.scriptPane, "insert 1\r\ninsert 2 typed but not taken");
    EXPECT_EQ(LogMessages(m_view.logPane).back(), "anything");
    // The program puts a new script there (an analysis ends with a log line):
    // the pane shows it.
    Dlg().SetRepairScript("insert 3");
    ASSERT_TRUE(Dlg().WriteLog("Clients analyzed complete"));
    EXPECT_EQ(m_view.scriptPane, "insert 3");
    EXPECT_EQ(LogMessages(m_view.logPane).back(), "Clients analyzed complete");
}

TEST(ActivityLog, UnwritableFileNamesTheFileAndStopsTheCommand) {
    TempDir temp("app");
    // A directory where the file should be: it cannot be opened for appending.
    const std::string path = (temp.Path() / "Kestrane.log").string();
    std::filesystem::create_directory(path);
    CScriptedView view;
    CKestraneDlg dlg(view, path);
    dlg.OnInitDialog();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(path), std::string::npos) << view.messages[0];
    // The line is still in the log text and the pane.
    EXPECT_EQ(LogMessages(view.logPane), std::vector<std::string>{"Kestrane start up"});

    // Disconnect stops at its log line: the disconnection itself has happened,
    // "Disconnect Successfully!" is not shown.
    db::Connection connection = OpenConnection("postgres");
    ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
    dlg.AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
    view.messages.clear();
    dlg.OnCommand(cmd::kDisconnect);
    EXPECT_FALSE(dlg.IsConnected());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(path), std::string::npos);
    EXPECT_EQ(LogMessages(view.logPane).back(), "Disconnected from DB");
}

}  // namespace
}  // namespace kestrane::testing
