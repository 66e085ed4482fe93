// Preview Repair against small fixtures on the real server: the script runs
// inside a transaction, the last analysis runs again inside it, and the
// comparison decides nothing by itself: Commit commits that transaction, Roll
// Back (or closing, or the time limit) leaves the database as it was. The
// window's session is idle after every path.
#include <thread>

#include "RefsFixture.h"
#include "analyses/FindingComparison.h"
#include "app/ObjectIDDlg.h"
#include "tests/support/CliRun.h"
#include "tests/support/Readers.h"

namespace kestrane::refs_test {
namespace {

using analyses::Finding;
using analyses::RowChange;

// ---- The comparison alone ------------------------------------------------------

TEST(FindingComparison, NamesEachRowByObjectIdAndTypeAndSortsItsChange) {
    // Two errors go in, rows 1 and 3. In a Finding the status stands apart from the cells, so cell
    // 0 is the ObjectID, cell 1 the type and cell 2 the name or value.
    const std::vector<Finding> before = {
        {"Error", {"1", "Directory", "fixed"}, {}},
        {"Ok", {"2", "Directory", "broken"}, {}},
        {"Error", {"3", "Directory", "-3"}, {}},
        {"Ok", {"4", "Directory", "same"}, {}},
        {"Ok", {"5", "Directory", "gone"}, {}},
        // One number, two objects of different types.
        {"Ok", {"6", "Category", "x"}, {}},
        {"Ok", {"7", "Network", "old name"}, {}},
    };
    // Three errors come out: 2, 3 and the protocol numbered 6. That protocol stands ahead of
    // Category 6, so matching by number alone would pair the wrong two rows.
    const std::vector<Finding> after = {
        {"Ok", {"1", "Directory", "fixed"}, {}},  {"Error", {"2", "Directory", "broken"}, {}},
        {"Error", {"3", "Directory", "-4"}, {}},  {"Ok", {"4", "Directory", "same"}, {}},
        {"Error", {"6", "protocol", "x"}, {}},    {"Ok", {"6", "Category", "x"}, {}},
        {"Ok", {"7", "Network", "new name"}, {}},
    };
    // The order of the arguments matters: swapped, a fixed row would count as broken and an
    // appeared one as disappeared.
    const analyses::FindingComparison c = analyses::CompareFindings(before, after);
    EXPECT_EQ(c.errorsBefore, 2);
    EXPECT_EQ(c.errorsAfter, 3);
    EXPECT_EQ(c.fixed, 1);
    EXPECT_EQ(c.broken, 1);
    EXPECT_EQ(c.stillWrong, 1);
    EXPECT_EQ(c.appeared, 1);
    EXPECT_EQ(c.disappeared, 1);
    // Row 4 is the same before and after and is not listed.
    std::vector<std::pair<RowChange, std::string>> listed;
    // A disappeared row has no `after`, so its ID must come from `before`. Row 7 is listed as
    // Unchanged because its status stayed while its name changed; row 4 differs in nothing and is
    // left out.
    for (const auto& row : c.rows)
        listed.emplace_back(row.change, (row.after ? row.after : row.before)->cells[0]);
    // In the list's order, the last finding on top.
    EXPECT_EQ(listed, (std::vector<std::pair<RowChange, std::string>>{{RowChange::Unchanged, "7"},
                                                                      {RowChange::Appeared, "6"},
                                                                      {RowChange::StillWrong, "3"},
                                                                      {RowChange::Broken, "2"},
                                                                      {RowChange::Fixed, "1"},
                                                                      {RowChange::Disappeared, "5"}}));
    // Index 2 is row 3 in the order checked above. Its status is "Error" in both runs, and only
    // the two sets of cells show that the value moved from -3 to -4.
    EXPECT_EQ(c.rows[2].before->cells[2], "-3");
    EXPECT_EQ(c.rows[2].after->cells[2], "-4");
    // "of 2" is the number of errors before the script. The protocol that appeared as an error is
    // not among the broken rows; the line counts it separately in the part after the semicolon,
    // which is there only when rows appeared or disappeared.
    EXPECT_EQ(
        analyses::CountsLine(c),
        "Fixes 1 of 2 errors, breaks 1, 1 still wrong; 1 rows appeared (1 of them errors), 1 disappeared");
    // One error is fixed, but one row broke and a new error appeared, and the cases of the next
    // test show that the new error alone would already prevent it.
    EXPECT_FALSE(c.Better());
}

// Pins the rule that --commit-if-better depends on. An error that appears under a new ID spoils
// the result although "breaks" says 0, while an error whose row disappears does not, as long as
// something else was fixed.
TEST(FindingComparison, BetterOnlyWhenSomethingIsFixedAndNothingBreaks) {
    const Finding err{"Error", {"1", "Directory"}, {}};
    const Finding ok{"Ok", {"1", "Directory"}, {}};
    const Finding otherErr{"Error", {"2", "Directory"}, {}};
    const struct {
        const char* name;
        std::vector<Finding> before, after;
        bool better;
        const char* counts;
    } cases[] = {
        {"fixes all", {err}, {ok}, true, "Fixes 1 of 1 errors, breaks 0, 0 still wrong"},
        {"fixes nothing", {err}, {err}, false, "Fixes 0 of 1 errors, breaks 0, 1 still wrong"},
        {"fixes one, another error appears",
         {err},
         {ok, otherErr},
         false,
         "Fixes 1 of 1 errors, breaks 0, 0 still wrong; 1 rows appeared (1 of them errors), 0 disappeared"},
        {"fixes one, an error disappears",
         {err, otherErr},
         {ok},
         true,
         "Fixes 1 of 2 errors, breaks 0, 0 still wrong; 0 rows appeared (0 of them errors), 1 disappeared"},
        {"nothing to fix", {ok}, {ok}, false, "Fixes 0 of 0 errors, breaks 0, 0 still wrong"},
    };
    // The verdict and the counts line come from the same comparison, so a case fails if the two
    // drift apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const analyses::FindingComparison comparison = analyses::CompareFindings(c.before, c.after);
        EXPECT_EQ(comparison.Better(), c.better);
        EXPECT_EQ(analyses::CountsLine(comparison), c.counts);
    }
}

// The text shows minutes without padding and seconds with two digits, so 59 seconds read 0:59.
// Time already past the limit is shown as 0:00, never as a negative number.
TEST(RepairPreviewDlg, CountdownAndChoices) {
    EXPECT_EQ(CRepairPreviewDlg::CountdownText(std::chrono::seconds(600)), "Rolls back by itself in 10:00");
    EXPECT_EQ(CRepairPreviewDlg::CountdownText(std::chrono::seconds(59)), "Rolls back by itself in 0:59");
    EXPECT_EQ(CRepairPreviewDlg::CountdownText(std::chrono::seconds(-3)), "Rolls back by itself in 0:00");
    // Empty findings and an empty script are enough here, since the choices do not depend on what
    // is compared.
    CRepairPreviewDlg dialog({}, {}, "");
    EXPECT_EQ(dialog.Chosen(), CRepairPreviewDlg::Choice::RollBack);  // the default
    dialog.OnTimeout();
    dialog.OnCommit();  // too late: the first choice ends the dialog
    EXPECT_TRUE(dialog.Ended());
    EXPECT_TRUE(dialog.TimedOut());
    EXPECT_EQ(dialog.Chosen(), CRepairPreviewDlg::Choice::RollBack);
}

// ---- The window against the server ---------------------------------------------

// Clients 101 and 201 miss references an insert restores; 100 and 200 are sound.
constexpr const char* kClients = R"sql(
select kx.role(10), kx.role(11), kx.policy(20), kx.policy(21);
select kx.client_rule(30, 20), kx.client_rule(31, 21);
select kx.client_directory(100, 10, 30, 'sound');
select kx.client_directory(101, 11, 31, 'role and policy references missing');
select kx.client_network(200, 10, 30, 'net sound');
select kx.client_network(201, 11, 30, 'net role reference missing');
select kx.sync_references();
delete from "References" where ("Src", "Dst") in ((101, 11), (31, 21), (201, 11));
)sql";

// Puts the whole table into one string, so a single comparison shows whether any row or count
// changed. A row from 30 to 20 with count 1 reads 30>20=1. The sort makes equal contents give
// equal text, and coalesce turns the NULL that string_agg returns for an empty table into an empty
// string.
constexpr const char* kReferenceRows =
    "select coalesce(string_agg(\"Src\" || '>' || \"Dst\" || '=' || \"Count\", ',' order by \"Src\", "
    "\"Dst\"), "
    "'') from \"References\"";

// Common ground for the window tests and, through RepairPreviewCli, the program tests: a check
// that no transaction was left open, a way to fill the script pane, and a reader for the compared
// rows.
class RepairPreview : public RefsTest {
  protected:
    // The window's session is outside any transaction.
    void ExpectIdle() {
        // Without a connection there is no transaction state to judge, so the helper stops here.
        // The ASSERT leaves only this helper; the calling test runs on, marked as failed.
        ASSERT_TRUE(Dlg().IsConnected());
        EXPECT_EQ(Dlg().Db().Transaction(), db::TransactionState::Idle);
    }
    // The script in the pane, as if typed or generated.
    void SetPane(const std::string& script) {
        // The dialog keeps the script and the view keeps the pane's text. The push carries the one
        // over to the other, which later checks of view.scriptPane rely on.
        Dlg().SetRepairScript(script);
        Dlg().PushPanes();
    }
    // Returns the object IDs of the rows with the given change in the order the comparison lists
    // them, so tests can check the order as well: networks come before directory objects, as in
    // the result list.
    std::vector<std::string> ChangedIds(const CRepairPreviewDlg& dialog, RowChange change) {
        std::vector<std::string> ids;
        // Rows that appeared have no `before` and rows that disappeared have no `after`; taking
        // whichever exists keeps the helper usable for every kind of change.
        for (const auto& row : dialog.Comparison().rows) {
            if (row.change == change) ids.push_back((row.after ? row.after : row.before)->cells[0]);
        }
        return ids;
    }
};

// Follows a preview to its commit: the comparison while the dialog is open, the isolation from
// other sessions, the order of the statements sent, and then the log, message, list and pane.
TEST_F(RepairPreview, AScriptThatFixesEveryErrorIsShownThenCommittedWithTheRepairLogLine) {
    policy.Exec(kClients);
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kErrorEntriesOnly);
    Command(cmd::kClients);
    const std::string script = Dlg().RepairScript();
    // Three inserts for two errors: client 101 lacks its role reference and its rule's policy
    // reference, client 201 only its role reference. The counts line below therefore speaks of 2
    // errors, not 3.
    ASSERT_EQ(script, Script({{"101", "11"}, {"31", "21"}, {"201", "11"}}));
    // Taken through the fixture's own session before the preview starts, to be compared with what
    // that session sees during the dialog and after the commit.
    const std::string referencesBefore = policy.Value(kReferenceRows);

    std::string counts;
    std::vector<Row> before101;
    std::vector<std::string> fixed;
    std::string seenOutside;
    std::vector<std::string> sent;
    // Collects what the window's session sends from here on, so that the place of BEGIN, script
    // and COMMIT can be checked afterwards.
    Dlg().Db().SetTrace(&sent);
    // The callback plays the user. It runs after the script and the second analysis, while the
    // transaction is still open, and what it calls on the dialog decides how that transaction
    // ends. Results are copied out because the dialog is only at hand inside the callback.
    const RepairPreviewOutcome outcome = Dlg().PreviewRepair([&](CRepairPreviewDlg& dialog) {
        counts = dialog.CountsText();
        fixed = ChangedIds(dialog, RowChange::Fixed);
        // Reading row.after without a check holds only because this script inserts references and
        // removes no client, so each listed row exists in the second run.
        for (const auto& row : dialog.Comparison().rows) {
            if (row.after->cells[0] == "101") {
                // Before and after cells: the references the script adds.
                EXPECT_EQ(row.before->cells[3], "--");
                // Cells leave out the Status column, so each index is one lower than in the list:
                // cell 3 is "ObjID-RoleID Ref" and cell 6 is "RuleID-PolicyID Ref". Both must be
                // filled before client 101 counts as fixed.
                EXPECT_EQ(row.after->cells[3], "101 <--> 11 := 1");
                EXPECT_EQ(row.after->cells[6], "31 <--> 21 := 1");
            }
        }
        // The script that the second analysis wrote inside the transaction. It is empty because
        // the inserts left nothing to repair.
        EXPECT_EQ(dialog.NewScript(), "");
        EXPECT_EQ(dialog.TimeLimit(), std::chrono::seconds(600));
        // Another session does not see the uncommitted rows meanwhile.
        seenOutside = policy.Value(kReferenceRows);
        // The transaction must still be open here. Had it been committed already, the choice in
        // the dialog could no longer undo anything.
        EXPECT_EQ(Dlg().Db().Transaction(), db::TransactionState::InTransaction);
        dialog.OnCommit();
    });
    // `sent` is local to this test while the connection belongs to the fixture, so the trace has
    // to be detached before the vector goes away.
    Dlg().Db().SetTrace(nullptr);

    EXPECT_EQ(outcome, RepairPreviewOutcome::Committed);
    // Under "Error Entries Only" the comparison still knew the Ok rows: none broke.
    EXPECT_EQ(counts, "Fixes 2 of 2 errors, breaks 0, 0 still wrong");
    EXPECT_EQ(fixed, (std::vector<std::string>{"201", "101"}));
    EXPECT_EQ(seenOutside, referencesBefore);
    // Guards the indexing below, which would read past the end of a shorter list.
    ASSERT_GE(sent.size(), 3u);
    // BEGIN comes before the script, so that every insert falls inside the transaction and a
    // rollback can take it back.
    EXPECT_EQ(sent[0], "BEGIN");
    // The script goes out as one piece and unchanged. The statements of the second analysis follow
    // it, which is why COMMIT is looked up from the back and not at index 2.
    EXPECT_EQ(sent[1], script);
    // Nothing is sent after COMMIT, so the list the window shows next comes from the run made
    // inside the transaction and not from a third analysis.
    EXPECT_EQ(sent.back(), "COMMIT");
    EXPECT_NE(policy.Value(kReferenceRows), referencesBefore);
    // A changed table alone would not prove the right change: all three pairs have to be there,
    // each with a count of 1.
    EXPECT_EQ(
        policy.Value("select count(*) from \"References\" where (\"Src\", \"Dst\") in ((101, 11), (31, 21), "
                     "(201, 11)) and \"Count\" = 1"),
        "3");
    // The log line joins the script and the result without a separator; the blank comes from the
    // end of the script itself, which closes with "1); ".
    EXPECT_EQ(LastLogMessage(), "Fix DB:\r\n" + script + "Successfully");
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Fix DB Successfully!"}));
    // The re-run's list and script: nothing left to show under the filter.
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(view.scriptPane, "");
    ExpectIdle();
}

// The opposite of the test before: a script that fixes both errors but damages a sound client,
// closed without a choice. Database, list and pane must stay as they were, and the log gains no
// line about a repair.
TEST_F(RepairPreview, AScriptThatBreaksASoundClientShowsItAndRollBackChangesNothing) {
    policy.Exec(kClients);
    Connect();
    Command(cmd::kErrorEntriesOnly);
    Command(cmd::kClients);
    const std::string referencesBefore = policy.Value(kReferenceRows);
    // Remembered so that the later search looks only at what the preview itself added to the log.
    const std::string logBefore = Dlg().LogText();
    // The generated inserts, typed over with a delete of a sound client's reference.
    const std::string script = Dlg().RepairScript() + "\r\ndelete from \"References\" where \"Src\" = 100;";
    // Written into the view alone, as typing would do it. Dlg().RepairScript() still holds only
    // the generated inserts, so the delete takes effect only if the preview runs the text of the
    // pane.
    view.scriptPane = script;

    CRepairPreviewDlg::Choice chosen{};
    std::vector<std::string> broken;
    std::string counts;
    const RepairPreviewOutcome outcome = Dlg().PreviewRepair([&](CRepairPreviewDlg& dialog) {
        counts = dialog.CountsText();
        broken = ChangedIds(dialog, RowChange::Broken);
        // The three generated inserts have done their work by now. What the second run finds
        // missing is client 100's role reference, which the delete removed, so its insert is the
        // whole new script.
        EXPECT_EQ(dialog.NewScript(), Script({{"100", "10"}}));
        // Fixing both errors does not make up for one that was broken.
        EXPECT_FALSE(dialog.Comparison().Better());
        // The dialog is closed without a choice: that rolls back.
        chosen = dialog.Chosen();
    });

    EXPECT_EQ(outcome, RepairPreviewOutcome::RolledBack);
    EXPECT_EQ(chosen, CRepairPreviewDlg::Choice::RollBack);
    // Client 100 went from "Ok" to "Error". It is counted even though the window hides "Ok" rows,
    // because the comparison uses the unfiltered findings.
    EXPECT_EQ(counts, "Fixes 2 of 2 errors, breaks 1, 0 still wrong");
    EXPECT_EQ(broken, (std::vector<std::string>{"100"}));
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
    // The "Fix DB:" line records a script that was committed or that failed. A rollback by choice
    // is neither and gets only the line checked next.
    EXPECT_EQ(Dlg().LogText().substr(logBefore.size()).find("Fix DB:"), std::string::npos);
    EXPECT_EQ(LastLogMessage(), "Fix DB preview rolled back");
    EXPECT_TRUE(view.messages.empty());
    // The pane keeps the text that was previewed, edits included; the list is the old one.
    EXPECT_EQ(view.scriptPane, script);
    EXPECT_EQ(ErrorIds(), (std::vector<std::string>{"201", "101"}));
    ExpectIdle();
}

// The demo's Category/Protocol case: inserts that are right in themselves
// while the imbalance comes from references no insert removes. The preview
// shows every error still wrong and the balance further from zero.
TEST_F(RepairPreview, CategoryProtocolRepairThatDoesNotHelpIsShownAsSuch) {
    // Two keywords imply two references to 1300, but "References" counts 3 + 1 = 4. The balance is
    // 2 - 4 = -2, and a surplus like this cannot be cured by adding rows.
    policy.Exec(R"sql(
        select kx.category(1300), kx.keyword(420, 1300), kx.keyword(421, 1300);
        select kx.sync_references();
        update "References" set "Count" = 3 where "Src" = 420 and "Dst" = 1300;
    )sql");
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kCategoriesProtocols);
    ASSERT_EQ(ErrorIds(), (std::vector<std::string>{"1300"}));
    const std::string referencesBefore = policy.Value(kReferenceRows);
    // One more row to 1300 raises the stored count to 5 and leaves the expected count at 2, so the
    // balance becomes -3.
    SetPane(Insert("1", "1300"));

    std::string counts;
    std::vector<std::string> stillWrong;
    std::string balanceBefore;
    std::string balanceAfter;
    // Starts as true so that the check after the call also fails when the callback never ran.
    bool better = true;
    const RepairPreviewOutcome outcome = Dlg().PreviewRepair([&](CRepairPreviewDlg& dialog) {
        counts = dialog.CountsText();
        better = dialog.Comparison().Better();
        stillWrong = ChangedIds(dialog, RowChange::StillWrong);
        // Protects the access to rows[0]. A failing ASSERT leaves only the callback, and a dialog
        // left without a choice rolls back.
        ASSERT_EQ(dialog.Comparison().rows.size(), 1u);
        // Balance is cell 6 here but column 7 in the titles, since the titles include Status and
        // the cells do not.
        balanceBefore = dialog.Comparison().rows[0].before->cells[6];
        balanceAfter = dialog.Comparison().rows[0].after->cells[6];
        EXPECT_EQ(dialog.ColumnTitles()[7], "Balance");
        dialog.OnRollBack();
    });
    EXPECT_EQ(outcome, RepairPreviewOutcome::RolledBack);
    // The row got worse but was an error before and after, so it is "still wrong". "Broken" is
    // kept for rows that were "Ok" before.
    EXPECT_EQ(counts, "Fixes 0 of 1 errors, breaks 0, 1 still wrong");
    EXPECT_FALSE(better);
    EXPECT_EQ(stillWrong, (std::vector<std::string>{"1300"}));
    EXPECT_EQ(balanceBefore, "-2");
    EXPECT_EQ(balanceAfter, "-3");
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
    ExpectIdle();
}

// Every way a preview can end short of Commit leaves the database as it was and
// the session idle; a failed script is reported as Repair reports it.
TEST_F(RepairPreview, EveryOtherEndRollsBackAndLeavesTheSessionIdle) {
    policy.Exec(kClients);
    Connect();
    // The list that every case below is compared with; without it the preview would end as
    // NoAnalysis.
    Command(cmd::kClients);
    const std::string generated = Dlg().RepairScript();
    const std::string referencesBefore = policy.Value(kReferenceRows);
    // What is done to the preview in a case: a call on the dialog, or a cancellation while the
    // second analysis runs. Cases that never reach the dialog carry Commit, so a dialog shown by
    // mistake would commit and be noticed.
    enum class Act { Close, Commit, Timeout, CommitAfterTheLimit, CancelRerun, EndSession };
    // The failing script inserts 200 -> 10 a second time, and the error takes the generated
    // inserts before it down as well. The script with COMMIT is turned down before anything is
    // sent: the generated part holds three inserts, which makes COMMIT statement 4, and the last
    // log line is still that of the analysis.
    const struct {
        const char* name;
        std::string script;
        Act act;
        RepairPreviewOutcome outcome;
        std::vector<std::string> messages;
        std::string logged;  // the last log line
        bool dialogShown;
    } cases[] = {
        {"the script fails",
         generated + "\r\n" + Insert("200", "10"),
         Act::Commit,
         RepairPreviewOutcome::Failed,
         {"Fix DB Failed!"},
         "Fix DB:\r\n" + generated + "\r\n" + Insert("200", "10") + "Failed",
         false},
        {"the time limit",
         generated,
         Act::Timeout,
         RepairPreviewOutcome::TimedOut,
         {"The preview stayed open past its time limit and was rolled back: nothing of the script took "
          "effect."},
         "Fix DB preview rolled back",
         true},
        {"Commit after the time limit",
         generated,
         Act::CommitAfterTheLimit,
         RepairPreviewOutcome::TimedOut,
         {"The preview stayed open past its time limit and was rolled back: nothing of the script took "
          "effect."},
         "Fix DB preview rolled back",
         true},
        // The list of networks fails: outside a transaction the analysis
        // would go on, inside it every later statement fails too.
        {"a statement of the re-run fails inside the transaction",
         generated + "\r\nalter view \"View_VTX_Networks\" rename to kx_gone;",
         Act::Commit,
         RepairPreviewOutcome::AnalysisStopped,
         {"The analysis could not run to its end inside the transaction, so the preview was rolled back: "
          "nothing of the script took effect."},
         "Fix DB preview rolled back",
         false},
        // The list of networks sleeps until the run is cancelled.
        {"the re-run is cancelled",
         generated + "\r\nalter view \"View_VTX_Networks\" rename to kx_net;\r\n"
                     "create function public.kx_sleep() returns integer language sql as $$ select 0 from "
                     "pg_sleep(60) $$;\r\n"
                     "create view \"View_VTX_Networks\" as select * from kx_net where public.kx_sleep() = 0;",
         Act::CancelRerun,
         RepairPreviewOutcome::AnalysisStopped,
         {"The preview was cancelled and rolled back: nothing of the script took effect."},
         "Fix DB preview rolled back",
         false},
        {"the script holds COMMIT",
         generated + "\r\ncommit;",
         Act::Commit,
         RepairPreviewOutcome::Refused,
         {"The script holds the transaction command COMMIT (statement 4, line 4). Repair runs the whole "
          "script as "
          "one "
          "transaction of its own. Nothing was run: remove the command and press Preview Repair again."},
         "Clients analyzed complete",
         false},
    };
    // The cases share one session and one database, so each depends on the one before having
    // rolled back completely. Comparing with the same referencesBefore every time shows a leftover
    // at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetPane(c.script);
        view.messages.clear();
        // With a limit of 0 seconds the time is up before the callback can commit, so OnCommit
        // comes too late without the test having to wait.
        Dlg().SetPreviewTimeLimit(c.act == Act::CommitAfterTheLimit ? std::chrono::seconds(0)
                                                                    : std::chrono::seconds(600));
        // Called while the window waits for the server. Cancelling from here interrupts the
        // sleeping view, which would otherwise hold the run for 60 seconds.
        view.onPoll = [&] {
            if (c.act == Act::CancelRerun) Dlg().CancelAnalysis();
        };
        bool shown = false;
        const RepairPreviewOutcome outcome = Dlg().PreviewRepair([&](CRepairPreviewDlg& dialog) {
            shown = true;
            // Reports the timeout directly, since the limit of 600 seconds is far too long to wait
            // for in a test.
            if (c.act == Act::Timeout) {
                dialog.OnTimeout();
            } else {
                dialog.OnCommit();
            }
        });
        // The function refers to the loop's current case, so it must not stay in the view beyond
        // this round.
        view.onPoll = nullptr;
        EXPECT_EQ(outcome, c.outcome);
        // Tells the two groups apart: a failed or refused script and a stopped analysis end before
        // there is anything to show, while the time limit can only strike an open dialog.
        EXPECT_EQ(shown, c.dialogShown);
        EXPECT_EQ(view.messages, c.messages);
        EXPECT_EQ(LastLogMessage(), c.logged);
        EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
        // PostgreSQL runs changes to the schema inside the transaction too, so the renamed view
        // and the new function must vanish with the rollback. The catalogs show that, the
        // "References" rows would not.
        EXPECT_EQ(policy.Value("select count(*) from pg_class where relname in ('kx_gone', 'kx_net')"), "0");
        EXPECT_EQ(policy.Value("select count(*) from pg_proc where proname = 'kx_sleep'"), "0");
        // The pane keeps its text.
        EXPECT_EQ(view.scriptPane, c.script);
        ExpectIdle();
        // The window's list is still the run the preview compared with.
        Command(cmd::kClients);
    }
}

// The preview tells a failed script and a commit exactly as Repair tells
// them: the server's own message as the detail, a success as a success.
TEST_F(RepairPreview, TellsAFailedScriptAndACommitAsRepairDoes) {
    // Runs the same failing script through Repair and through the preview and compares what the
    // user is told, then checks the message of a successful commit.
    policy.Exec(kClients);
    Connect();
    Command(cmd::kClients);
    const std::string generated = Dlg().RepairScript();
    // 200 -> 10 is there already, so the server refuses the last insert and supplies an error text
    // of its own.
    const std::string failing = generated + "\r\n" + Insert("200", "10");
    const auto commit = [](CRepairPreviewDlg& dialog) { dialog.OnCommit(); };

    SetPane(failing);
    view.detailedMessages.clear();
    EXPECT_EQ(Dlg().Repair(), RepairOutcome::Failed);
    // A copy, because the list in the view is cleared before the preview runs.
    const auto repairTold = view.detailedMessages;
    ASSERT_EQ(repairTold.size(), 1u);
    EXPECT_EQ(repairTold[0].first, "Fix DB Failed!");
    EXPECT_FALSE(repairTold[0].second.empty());

    // Gives the preview a finished list to compare with. The analysis also writes its own script
    // into the pane, so the failing one has to be set after it, not before.
    Command(cmd::kClients);
    SetPane(failing);
    view.detailedMessages.clear();
    EXPECT_EQ(Dlg().PreviewRepair(commit), RepairPreviewOutcome::Failed);
    // Compares headline and server detail together, so a preview that dropped the detail would
    // fail here.
    EXPECT_EQ(view.detailedMessages, repairTold);

    // No new analysis is needed after the failed preview: the earlier list still describes the
    // database, because nothing of the script remained.
    SetPane(generated);
    view.successes.clear();
    EXPECT_EQ(Dlg().PreviewRepair(commit), RepairPreviewOutcome::Committed);
    // The view records successes in a list of their own, so this also proves that the message was
    // not delivered as a failure.
    EXPECT_EQ(view.successes, std::vector<std::string>{"Fix DB Successfully!"});
    ExpectIdle();
}

// Ends the window's session on the server while the user is still deciding. The commit must then
// be reported as failed, and the uncommitted script is lost together with the session.
TEST_F(RepairPreview, AConnectionLostWhileTheDialogIsOpenCommitsNothing) {
    policy.Exec(kClients);
    Connect();
    Command(cmd::kClients);
    const std::string script = Dlg().RepairScript();
    const std::string referencesBefore = policy.Value(kReferenceRows);
    // Asked on the window's own connection, since the fixture uses another session and would get
    // the number of the wrong backend.
    const std::string pid = Dlg().Db().Query(db::Sql("select pg_backend_pid()")).Text(0, 0);
    const RepairPreviewOutcome outcome = Dlg().PreviewRepair([&](CRepairPreviewDlg& dialog) {
        // The order to end the session has to come from the fixture's connection; "t" only says
        // that the signal was sent, not that the backend is gone.
        EXPECT_EQ(policy.Value("select pg_terminate_backend(" + pid + ")"), "t");
        // The backend needs a moment to go.
        for (int i = 0;
             i < 100 && policy.Value("select count(*) from pg_stat_activity where pid = " + pid) != "0";
             ++i) {
            // At most 100 waits of 20 ms, so about two seconds, after which the test goes on in
            // any case.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The window has sent nothing since the session ended, so this COMMIT is where it learns
        // of the loss.
        dialog.OnCommit();
    });
    EXPECT_EQ(outcome, RepairPreviewOutcome::CommitFailed);
    // PostgreSQL discards the open transaction of a session that ends, so the inserts never become
    // visible.
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
    EXPECT_FALSE(Dlg().IsConnected());
    // The failed commit is told first and the lost connection second. Both are needed, as the
    // second alone would not say what became of the script.
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{"Fix DB Failed!", "The connection to the database was lost."}));
    EXPECT_EQ(view.scriptPane, script);
}

// A preview compares two runs of one analysis, so it needs a first one. Neither a fresh connection
// nor the list of the ObjectID command provides it, and in both cases the script must not be sent.
TEST_F(RepairPreview, NeedsAFinishedListAnalysisToCompareWith) {
    policy.Exec(kClients);
    Connect();
    SetPane(Insert("101", "11"));
    bool shown = false;
    // Only notes that it was called; a preview without an analysis has to end before it opens the
    // dialog.
    const auto decide = [&](CRepairPreviewDlg&) { shown = true; };
    EXPECT_EQ(Dlg().PreviewRepair(decide), RepairPreviewOutcome::NoAnalysis);
    // The ObjectID command's list is not one a preview compares.
    view.objectIdDialog = [](CObjectIDDlg& dialog) {
        dialog.OnEditChange("101");
        dialog.OnSubmit();
    };
    Command(cmd::kExpertMode);
    Command(cmd::kObjectId);
    // Set again after the command, so that the refusal is certain to come from the kind of list
    // and not from a changed pane.
    SetPane(Insert("101", "11"));
    EXPECT_EQ(Dlg().PreviewRepair(decide), RepairPreviewOutcome::NoAnalysis);
    EXPECT_FALSE(shown);
    EXPECT_EQ(policy.Value("select count(*) from \"References\" where \"Src\" = 101 and \"Dst\" = 11"), "0");
    ExpectIdle();
}

// ---- kestrane-cli ---------------------------------------------------------------

class RepairPreviewCli : public RepairPreview {
  protected:
    // Takes separate words and leaves it to ShellWords to make one command line of them, as the
    // arguments include file paths.
    testsupport::CliRun Run(const std::vector<std::string>& words) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), testsupport::ShellWords(words), Dir() / "cli");
    }
    // A file of its own for each script.
    std::string ScriptFile(const std::string& text) {
        // The number goes up before use, giving repair1.sql, repair2.sql and so on. A table of
        // cases writes all its files before the first one runs, so a shared name would leave only
        // the last script.
        const fs::path path = Dir() / ("repair" + std::to_string(++m_files) + ".sql");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path.string();
    }
    // GoogleTest creates a new fixture object for each test, so the numbering starts over every
    // time.
    int m_files = 0;
};

// Checks the printed form of a preview, first with a script that helps and then with one that does
// harm, and holds the CSV and JSON forms against the plain one. The database stays the same
// throughout.
TEST_F(RepairPreviewCli, PreviewPrintsTheComparisonAndRollsBack) {
    policy.Exec(kClients);
    const std::string referencesBefore = policy.Value(kReferenceRows);
    const std::string fixing = ScriptFile(Script({{"101", "11"}, {"31", "21"}, {"201", "11"}}));
    // No analysis has to be run beforehand: --against names the one that the program runs before
    // and after the script.
    const testsupport::CliRun run = Run({"repair", "--preview", "--against", "clients", fixing});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Each compared object takes two lines, its state before and its state after. Outside expert
    // mode the reference cells are not printed, so only the status differs within a pair.
    EXPECT_EQ(run.out,
              "Fixes 2 of 2 errors, breaks 0, 0 still wrong\n"
              "Change\tRun\tStatus\tObjectID\tType\tName\n"
              "fixed\tbefore\tError\t201\tNetwork\tnet role reference missing\n"
              "fixed\tafter\tOk\t201\tNetwork\tnet role reference missing\n"
              "fixed\tbefore\tError\t101\tDirectory\trole and policy references missing\n"
              "fixed\tafter\tOk\t101\tDirectory\trole and policy references missing\n");
    // Even a script that fixes everything is rolled back, because --preview alone never commits.
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
    EXPECT_NE(run.log.find("Fix DB preview rolled back\r\n"), std::string::npos);
    EXPECT_EQ(run.log.find("Fix DB:"), std::string::npos);

    // A script that breaks a sound client: exit 1, the new script printed.
    const std::string breaking = ScriptFile("delete from \"References\" where \"Src\" = 100;");
    const testsupport::CliRun broke =
        Run({"--errors-only", "repair", "--preview", "--against", "clients", breaking});
    EXPECT_EQ(broke.exitStatus, 1) << broke.err;
    // Rows follow the result list, networks first and then directory objects by rising ID. The new
    // script follows the repair order, directory objects by falling ID and then networks, so 100
    // -> 10 comes after the two inserts for 101. Row 100 is printed despite --errors-only because
    // it was "Ok" before.
    EXPECT_EQ(broke.out,
              "Fixes 0 of 2 errors, breaks 1, 2 still wrong\n"
              "Change\tRun\tStatus\tObjectID\tType\tName\n"
              "still wrong\tbefore\tError\t201\tNetwork\tnet role reference missing\n"
              "still wrong\tafter\tError\t201\tNetwork\tnet role reference missing\n"
              "broken\tbefore\tOk\t100\tDirectory\tsound\n"
              "broken\tafter\tError\t100\tDirectory\tsound\n"
              "still wrong\tbefore\tError\t101\tDirectory\trole and policy references missing\n"
              "still wrong\tafter\tError\t101\tDirectory\trole and policy references missing\n"
              "\n"
              "Repair script after the repair:\n" +
                  Script({{"101", "11"}, {"31", "21"}, {"100", "10"}, {"201", "11"}}) + "\n");
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);

    // --format: CSV holds the comparison rows of the tab-separated form; JSON
    // the counts line, the comparison as a list and the next script.
    std::vector<testsupport::Record> tsvRows = testsupport::ReadTsv(broke.out);
    tsvRows.erase(tsvRows.begin());  // the counts line
    // With the counts line gone, the first seven records are the titles and three pairs of rows;
    // the blank line and the script after them have no counterpart in the CSV.
    tsvRows.resize(7);               // the titles and six rows, not the script
    const testsupport::CliRun csv =
        Run({"--errors-only", "repair", "--preview", "--against", "clients", breaking, "--format", "csv"});
    EXPECT_EQ(csv.exitStatus, 1) << csv.err;
    std::vector<testsupport::Record> records;
    std::string error;
    ASSERT_TRUE(testsupport::ReadCsv(csv.out, records, error)) << error << "\n" << csv.out;
    EXPECT_EQ(records, tsvRows);
    const testsupport::CliRun json =
        Run({"--errors-only", "--format=json", "repair", "--preview", "--against", "clients", breaking});
    EXPECT_EQ(json.exitStatus, 1) << json.err;
    const nlohmann::json document = testsupport::ReadJson(json.out);
    // nlohmann marks text it could not parse as discarded. The ASSERT stops before such a value is
    // indexed.
    ASSERT_FALSE(document.is_discarded()) << json.out;
    EXPECT_EQ(document["preview"], "Fixes 0 of 2 errors, breaks 1, 2 still wrong");
    EXPECT_EQ(document["comparison"]["rows"].size(), 6u);
    // With two rows to each object, index 2 is the "before" row of the second object, client 100.
    EXPECT_EQ(document["comparison"]["rows"][2]["Change"], "broken");
    EXPECT_EQ(document["script"], Script({{"101", "11"}, {"31", "21"}, {"100", "10"}, {"201", "11"}}));
    EXPECT_EQ(policy.Value(kReferenceRows), referencesBefore);
}

// The committing mode without a dialog: the program itself decides by the comparison. Status 1
// stands for a script that was tried and not kept, 2 for a command line that is turned down, 0 for
// a commit.
TEST_F(RepairPreviewCli, CommitIfBetterCommitsOnlyWhenSomethingIsFixedAndNothingBreaks) {
    // Category 1300 stores more than its objects explain; kClients syncs its references first.
    policy.Exec("select kx.category(1300), kx.keyword(420, 1300)");
    policy.Exec(kClients);
    // Has to come after kClients, whose sync would set the count back. Category 1300 then stores 3
    // where one keyword implies 1.
    policy.Exec("update \"References\" set \"Count\" = 3 where \"Src\" = 420 and \"Dst\" = 1300");
    const std::string referencesBefore = policy.Value(kReferenceRows);
    // The committing case stands last, because every case is compared with the same
    // referencesBefore. It repairs client 201 and leaves 101 an error: one fixed and none broken
    // is enough, the list need not become free of errors.
    const struct {
        const char* name;
        std::vector<std::string> words;
        int exitStatus;
        bool committed;
    } cases[] = {
        {"breaks a sound client",
         {"repair", "--commit-if-better", "--against", "clients",
          ScriptFile(Insert("101", "11") + "delete from \"References\" where \"Src\" = 100;")},
         1,
         false},
        {"fixes nothing",
         {"repair", "--commit-if-better", "--against", "categories-protocols",
          ScriptFile(Insert("1", "1300"))},
         1,
         false},
        {"the script fails",
         {"repair", "--commit-if-better", "--against", "clients", ScriptFile(Insert("100", "10"))},
         1,
         false},
        {"no --against", {"repair", "--commit-if-better", ScriptFile(Insert("101", "11"))}, 2, false},
        {"an analysis a preview cannot compare",
         {"repair", "--preview", "--against", "delegated", "5", ScriptFile(Insert("101", "11"))},
         2,
         false},
        {"--against without a mode",
         {"repair", "--against", "clients", ScriptFile(Insert("101", "11"))},
         2,
         false},
        {"fixes one error",
         {"repair", "--commit-if-better", "--against", "clients", ScriptFile(Insert("201", "11"))},
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::CliRun run = Run(c.words);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        // True when the table differs from its starting state, so one line covers both directions:
        // changed when a commit is expected, untouched otherwise.
        EXPECT_EQ(policy.Value(kReferenceRows) != referencesBefore, c.committed);
        // The log must agree with the database: the word appears exactly when the script was
        // committed.
        EXPECT_EQ(run.log.find("Successfully") != std::string::npos, c.committed) << run.log;
    }
}

}  // namespace
}  // namespace kestrane::refs_test
