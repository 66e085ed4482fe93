// The object-ID dialog, the ObjectID command's front and the acceptance of a
// typed object ID.
#include "ObjectIdFixture.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::objectid_test {
namespace {

const std::vector<std::pair<std::string, int>> kColumnsAt1700 = {
    {"Status", 100}, {"Table", 300}, {"Column", 200}, {"TypeID", 100}, {"Value", 700}, {"Comment", 300},
};

std::vector<std::pair<std::string, int>> Columns(const CKestraneDlg& dlg) {
    std::vector<std::pair<std::string, int>> columns;
    for (const auto& column : dlg.ResultList().Columns()) columns.emplace_back(column.title, column.width);
    return columns;
}

TEST_F(ObjectIdWindowTest, DialogPrefillsTheRememberedIdAndEnablesSubmitExactlyWhenTheEditHoldsText) {
    CObjectIDDlg dialog("12");
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.EditText(), "12");
    EXPECT_TRUE(dialog.SubmitEnabled());

    dialog.OnEditChange("1");
    EXPECT_TRUE(dialog.SubmitEnabled());
    dialog.OnEditChange("");
    EXPECT_FALSE(dialog.SubmitEnabled());
    // A disabled button takes no click.
    dialog.OnSubmit();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(dialog.Chosen(), CObjectIDDlg::Choice::None);

    dialog.OnEditChange("7");
    EXPECT_TRUE(dialog.SubmitEnabled());
    dialog.OnSubmit();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.IdText(), "7");
    EXPECT_EQ(dialog.Chosen(), CObjectIDDlg::Choice::Submit);
}

TEST_F(ObjectIdWindowTest, DialogStartsWithSubmitDisabledAndInternalErrorKeepsTheRememberedId) {
    CObjectIDDlg empty;
    empty.OnInitDialog();
    EXPECT_EQ(empty.EditText(), "");
    EXPECT_FALSE(empty.SubmitEnabled());

    // The internal error scan hands no ID over: the remembered one stays
    // (the window's side is in internal_scan_test).
    CObjectIDDlg dialog("12");
    dialog.OnInitDialog();
    dialog.OnEditChange("99");
    dialog.OnInternalError();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Chosen(), CObjectIDDlg::Choice::InternalError);
    EXPECT_EQ(dialog.IdText(), "");
}

TEST_F(ObjectIdWindowTest, WithoutAConnectionOnlyTheMessageIsShown) {
    Dlg().SetRepairScript("select 1;");
    Dlg().SetLastAnalysisCommand(cmd::kClients);
    const auto panes = Dlg().StatusPanes();
    const std::string log = Dlg().LogText();
    bool dialogShown = false;
    view.objectIdDialog = [&](CObjectIDDlg&) { dialogShown = true; };

    Dlg().OnObjectID();

    EXPECT_EQ(view.messages, std::vector<std::string>{"Please connect database firstly!"});
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(Dlg().RepairScript(), "select 1;");
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kClients);
    EXPECT_EQ(Dlg().StatusPanes(), panes);
    EXPECT_EQ(Dlg().LogText(), log);
}

// Cancel, and the close box or Escape (all closing the dialog), change
// nothing: the list with its rows, the repair script and an edit typed into
// its pane (byte for byte), the last analysis, the status bar and the log.
TEST_F(ObjectIdTest, LeavingTheDialogWithoutAChoiceChangesNothing) {
    policy.Exec("select kx.category(12)");
    Connect();
    view.resultListWidth = 1700;
    const std::vector<std::pair<const char*, std::function<void(CObjectIDDlg&)>>> leavings = {
        {"Cancel", [](CObjectIDDlg& d) { d.OnCancel(); }},
        {"close box or Escape", [](CObjectIDDlg& d) { d.OnClose(); }},
        {"typed, then Cancel",
         [](CObjectIDDlg& d) {
             d.OnEditChange("55");
             d.OnCancel();
         }},
        {"dialog closed by the view", nullptr},
    };
    for (const auto& [name, leave] : leavings) {
        SCOPED_TRACE(name);
        RunObject("12");  // a full list first, so that a reset would show
        ASSERT_FALSE(Rows().empty());
        const auto rows = Rows();
        const auto columns = Columns(Dlg());
        const std::size_t icons = Dlg().ResultList().Icons().size();
        Dlg().SetRepairScript("select 1;");
        Dlg().PushPanes();
        // The administrator edits the script in its pane (a tab, a CR LF and a
        // character outside ASCII included) and does not press Repair.
        const std::string edited =
            "select 1;\r\n\t-- keep \xc3\xa9"
            "dit\r\nselect 2;";
        view.scriptPane = edited;
        Dlg().SetLastAnalysisCommand(cmd::kClients);
        Dlg().SetListContent(kFilterListContent);
        const auto panes = Dlg().StatusPanes();
        const std::string log = Dlg().LogText();
        const std::size_t messages = view.messages.size();

        view.objectIdDialog = leave;
        Dlg().OnCommand(cmd::kObjectId);

        EXPECT_EQ(Columns(Dlg()), columns);
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(Dlg().ResultList().Icons().size(), icons);
        EXPECT_EQ(Dlg().RepairScript(), "select 1;");
        EXPECT_EQ(view.scriptPane, edited);
        EXPECT_EQ(Dlg().StatusPanes(), panes);
        EXPECT_EQ(Dlg().LogText(), log);
        EXPECT_EQ(view.messages.size(), messages);
        EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kClients);
        EXPECT_EQ(Dlg().ListContent(), kFilterListContent);
        EXPECT_EQ(Dlg().ObjectIdText(), "12");
        EXPECT_EQ(Dlg().LastObjectIdOutcome(), ObjectIdOutcome::Cancelled);

        // A change of mode runs the last analysis again, not the cancelled dialog.
        bool dialogShown = false;
        view.objectIdDialog = [&](CObjectIDDlg& d) {
            dialogShown = true;
            d.OnCancel();
        };
        Dlg().OnCommand(cmd::kRefresh);
        EXPECT_FALSE(dialogShown);
    }
}

struct Refusal {
    std::string id;
    std::string message;
    std::string pane3;
    std::string logLine;  // empty: no log line
};

// IDs the lookup refuses. Typed SQL travels as a bound parameter, so the
// server cannot read it as a number and the lookup fails; it never runs.
TEST_F(ObjectIdTest, AnIdThatNamesNoObjectEndsAtItsMessageAndStatusText) {
    policy.Exec("select kx.category(12), kx.category(13), kx.ref(13, 12)");
    Connect();
    const std::vector<Refusal> refusals = {
        {"999", "Can Not find the ID, re-input again!", "Invalid object ID!",
         "Invalid object ID: 999 to analyze"},
        {"abc", "Database exception!", "Exception!", ""},
        {"12 or 1=1", "Database exception!", "Exception!", ""},
        {"12'; --", "Database exception!", "Exception!", ""},
        {"12; delete from \"References\"", "Database exception!", "Exception!", ""},
        {"99999999999", "Database exception!", "Exception!", ""},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.id);
        view.messages.clear();
        const std::size_t logLines = LogMessages().size();
        const std::string pane0 = Dlg().StatusPanes()[0];

        RunObject(refusal.id);

        EXPECT_EQ(view.messages, std::vector<std::string>{refusal.message});
        EXPECT_EQ(Pane3(), refusal.pane3);
        EXPECT_EQ(Dlg().StatusPanes()[0], pane0);
        if (refusal.logLine.empty()) {
            EXPECT_EQ(LogMessages().size(), logLines);
        } else {
            EXPECT_EQ(LogMessages().size(), logLines + 1);
            EXPECT_EQ(LastLog(), refusal.logLine);
        }
        EXPECT_EQ(Dlg().ResultList().ColumnCount(), 6);
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(Dlg().RepairScript(), "");
        // Remembered for the next showing of the dialog.
        EXPECT_EQ(Dlg().ObjectIdText(), refusal.id);
        EXPECT_EQ(policy.Value("select count(*) from \"References\""), "1");
    }
}

TEST_F(ObjectIdTest, AnEmptyIdIsRefusedBeforeAnyLookup) {
    Connect();
    const long long sent = Dlg().Db().StatementsSent();
    VersionedObject object;
    Notices notices;

    EXPECT_EQ(Dlg().GetSession().LookUpObject("", object, notices), ObjectIdOutcome::NoId);

    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].text, "Please input a correct object ID!");
    EXPECT_EQ(Dlg().Db().StatementsSent(), sent);
}

TEST_F(ObjectIdTest, TheNextShowingOfTheDialogOffersTheLastSubmittedId) {
    policy.Exec("select kx.category(12)");
    Connect();
    RunObject("999");
    ASSERT_EQ(view.messages.size(), 1U);

    std::string shown;
    bool submitEnabled = false;
    view.objectIdDialog = [&](CObjectIDDlg& dialog) {
        shown = dialog.EditText();
        submitEnabled = dialog.SubmitEnabled();
        dialog.OnEditChange("12");
        dialog.OnSubmit();
    };
    Dlg().OnCommand(cmd::kObjectId);
    EXPECT_EQ(shown, "999");
    EXPECT_TRUE(submitEnabled);
    EXPECT_EQ(Dlg().ObjectIdText(), "12");
    EXPECT_EQ(LastLog(), "ObjectID: 12 analyzed complete");

    // Refresh opens the dialog again, with the ID filled in.
    view.objectIdDialog = [&](CObjectIDDlg& dialog) { shown = dialog.EditText(); };
    Dlg().OnCommand(cmd::kRefresh);
    EXPECT_EQ(shown, "12");
}

TEST_F(ObjectIdTest, NormalModeDisablesTheCommandAndItsRefresh) {
    policy.Exec("select kx.category(12)");
    Connect();
    RunObject("12");
    const auto rows = Rows();
    ASSERT_FALSE(rows.empty());

    int shown = 0;
    view.objectIdDialog = [&](CObjectIDDlg&) { ++shown; };
    Dlg().OnCommand(cmd::kNormalMode);  // posts Refresh, which posts 32775
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kObjectId));
    Dlg().OnCommand(cmd::kObjectId);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Rows(), rows);
}

}  // namespace
}  // namespace kestrane::objectid_test
