// Menu rules, the command queue, Refresh and the mode and filter switches.
#include <gtest/gtest.h>

#include <set>

#include "WindowFixture.h"
#include "app/Resource.h"

namespace kestrane::testing {
namespace {

// Checks which menu commands the main window enables and ticks in each state, and what a mode,
// filter or Refresh command then sets off. Enabled and Checked ask the dialog about each id in
// this table and return sets, so comparing a whole set also catches a command that is on when it
// should be off. Expected sets grow from kAlways through Plus. The switching tests pass ids to
// OnCommand and judge by statements sent, messages, log text and result rows whether an analysis
// ran. An id missing from this table escapes the set comparisons.
const int kAllCommands[] = {
    cmd::kConnect,
    cmd::kDisconnect,
    cmd::kDatabaseBackup,
    cmd::kDatabaseRestore,
    cmd::kExit,
    cmd::kNormalMode,
    cmd::kExpertMode,
    cmd::kAllEntries,
    cmd::kErrorEntriesOnly,
    cmd::kClients,
    cmd::kFilters,
    cmd::kObjectId,
    cmd::kCategoriesProtocols,
    cmd::kDelegatedAdministrator,
    cmd::kRefresh,
    cmd::kHelpTopic,
    cmd::kAbout,
    cmd::kSystemAbout,
    cmd::kExportFindings,
};

std::set<int> Enabled(const CKestraneDlg& dlg) {
    std::set<int> enabled;
    for (int id : kAllCommands) {
        if (dlg.IsCommandEnabled(id)) enabled.insert(id);
    }
    return enabled;
}

std::set<int> Checked(const CKestraneDlg& dlg) {
    std::set<int> checked;
    for (int id : kAllCommands) {
        if (dlg.IsCommandChecked(id)) checked.insert(id);
    }
    return checked;
}

// Expected to be enabled both without a connection and with one, in either mode. The other
// expected sets are built on these eight ids.
const std::set<int> kAlways = {cmd::kExit,       cmd::kNormalMode,       cmd::kExpertMode,
                               cmd::kAllEntries, cmd::kErrorEntriesOnly, cmd::kHelpTopic,
                               cmd::kAbout,      cmd::kSystemAbout};

// The base comes in by value, so adding to it leaves kAlways and the other shared sets as they
// were.
std::set<int> Plus(std::set<int> base, std::initializer_list<int> more) {
    base.insert(more);
    return base;
}

using MainWindow = WindowTest;

TEST_F(MainWindow, RightAfterStart) {
    EXPECT_EQ(Enabled(Dlg()), Plus(kAlways, {cmd::kConnect}));
    EXPECT_EQ(Checked(Dlg()), (std::set<int>{cmd::kNormalMode, cmd::kAllEntries}));
    EXPECT_FALSE(Dlg().AreScriptButtonsEnabled());
    EXPECT_EQ(m_view.statusPanes,
              (std::array<std::string, 4>{"Disconnected", "Normal Mode", "All entries", ""}));
    EXPECT_EQ(FileLog(), std::vector<std::string>{"Kestrane start up"});
    EXPECT_TRUE(m_view.messages.empty());
}

TEST_F(MainWindow, RulesFollowConnectionModeAndConnectionType) {
    // Twelve commands: the eight of kAlways and four that need a connection. The local host adds
    // two and expert mode three, so "local, expert" expects 17 of the 19 ids. Connect is off while
    // connected.
    const std::set<int> connected =
        Plus(kAlways, {cmd::kDisconnect, cmd::kClients, cmd::kFilters, cmd::kRefresh});
    struct Case {
        const char* name;
        ConnectionType type;
        bool expert;
        std::set<int> expected;
    };
    const Case cases[] = {
        {"local, normal", ConnectionType::LocalHost, false,
         Plus(connected, {cmd::kDatabaseBackup, cmd::kDatabaseRestore})},
        {"local, expert", ConnectionType::LocalHost, true,
         Plus(Plus(connected, {cmd::kDatabaseBackup, cmd::kDatabaseRestore}),
              {cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})},
        {"remote, normal", ConnectionType::RemoteServer, false, connected},
        {"remote, expert", ConnectionType::RemoteServer, true,
         Plus(connected, {cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, so neither the mode nor the connection type of the case
        // before can carry over.
        testsupport::PolicyWindow window("app");
        CKestraneDlg& dlg = window.Dlg();
        ASSERT_TRUE(window.AttachTo("postgres", c.type));
        dlg.OnCommand(c.expert ? cmd::kExpertMode : cmd::kNormalMode);
        EXPECT_EQ(Enabled(dlg), c.expected);
        EXPECT_EQ(Checked(dlg),
                  (std::set<int>{c.expert ? cmd::kExpertMode : cmd::kNormalMode, cmd::kAllEntries}));
    }
}

TEST_F(MainWindow, ModeSwitchWhileDisconnectedChangesOnlyTheStatusBar) {
    // Gives Refresh an analysis it could repeat and a row that would show a loss. Without them the
    // test would pass even if Refresh ran.
    Dlg().SetLastAnalysisCommand(cmd::kClients);
    Dlg().SetResultColumns({{"Status", 1, 2}, {"Name", 1, 2}});
    Dlg().AddResultRow("Ok", {"kept"});
    const std::string log = Dlg().LogText();

    Dlg().OnCommand(cmd::kExpertMode);
    // The blank at the end of "Expert Mode " belongs to the expected text; "Normal Mode" has none.
    EXPECT_EQ(m_view.statusPanes,
              (std::array<std::string, 4>{"Disconnected", "Expert Mode ", "All entries", ""}));
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    EXPECT_EQ(m_view.statusPanes,
              (std::array<std::string, 4>{"Disconnected", "Expert Mode ", "Error entries only", ""}));
    EXPECT_EQ(Checked(Dlg()), (std::set<int>{cmd::kExpertMode, cmd::kErrorEntriesOnly}));

    // The posted Refresh was dropped: no analysis ran and said "Please connect database firstly!".
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(Dlg().LogText(), log);
    ASSERT_EQ(Dlg().ResultList().RowCount(), 1);
    EXPECT_EQ(Dlg().ResultList().Text(0, 1), "kept");
}

// Refresh is enabled here because the window is connected, but there is no last analysis to
// repeat, so not even result columns are set up.
TEST_F(MainWindow, RefreshBeforeAnyAnalysisDoesNothing) {
    AttachTo("postgres");
    const std::string log = Dlg().LogText();
    Dlg().OnCommand(cmd::kRefresh);
    EXPECT_EQ(Dlg().Db().StatementsSent(), 0);
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(Dlg().LogText(), log);
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 0);
}

TEST_F(MainWindow, PostedExpertAnalysisIsDroppedAfterSwitchToNormalMode) {
    AttachTo("postgres");
    Dlg().OnCommand(cmd::kExpertMode);
    Dlg().SetLastAnalysisCommand(cmd::kCategoriesProtocols);
    Dlg().SetResultColumns({{"Status", 1, 2}, {"Name", 1, 2}});
    Dlg().AddResultRow("Error", {"kept"});

    Dlg().OnCommand(cmd::kNormalMode);  // posts Refresh, which posts 32791: disabled now
    EXPECT_EQ(Dlg().Db().StatementsSent(), 0);
    ASSERT_EQ(Dlg().ResultList().RowCount(), 1);
    EXPECT_EQ(Dlg().ResultList().Text(0, 1), "kept");
    EXPECT_EQ(m_view.statusPanes[1], "Normal Mode");
    // Dropping the command does not forget it: the last analysis is still the expert one.
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kCategoriesProtocols);
}

TEST_F(MainWindow, FilterSwitchReRunsTheLastAnalysis) {
    AttachTo("postgres");
    Dlg().SetLastAnalysisCommand(cmd::kClients);
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    // The re-run Clients analysis sent its list statement. The database
    // "postgres" has no policy views: a list that cannot be read is a
    // database exception, never an empty, clean result.
    EXPECT_GT(Dlg().Db().StatementsSent(), 0);
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Database exception!"});
    EXPECT_EQ(LastLogMessage(), "Kestrane start up");
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::ListFailed);
    EXPECT_EQ(m_view.statusPanes[2], "Error entries only");
    EXPECT_EQ(m_view.statusPanes[3], "Exception!");
}

TEST_F(MainWindow, DisabledCommandChosenDirectlyIsDropped) {
    // Not connected: Clients would say "Please connect database firstly!" if it ran.
    Dlg().OnCommand(cmd::kClients);
    Dlg().PostCommand(cmd::kDisconnect);
    // The second way in: a posted command waits in the queue until this call and meets the same
    // check as one passed to OnCommand.
    Dlg().RunPostedCommands();
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_EQ(FileLog(), std::vector<std::string>{"Kestrane start up"});
    // A dropped command is not remembered as the last analysis either, so a later Refresh has
    // nothing to repeat.
    EXPECT_EQ(Dlg().LastAnalysisCommand(), 0);
}

}  // namespace
}  // namespace kestrane::testing
