/*
 * Drives the application's main window by its menu commands, collects what a run leaves in it, and
 * compares such runs pair by pair. CompareSources lists the runs, makes each one twice through
 * RunOnce, first with the exact statements and then with the snapshot, and hands both outcomes to
 * ExpectSameOutcome. The runs of a pair share no window, only the database, so its content must
 * stay the same between them. Differences are reported as non-fatal test failures, so the
 * remaining comparisons still take place.
 */
#include "SourcesFixture.h"

#include <algorithm>

#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"

namespace kestrane::sources_test {

const char* NameOf(Analysis analysis) {
    switch (analysis) {
        case Analysis::Clients:
            return "Clients";
        case Analysis::Filters:
            return "Filters";
        case Analysis::CategoriesProtocols:
            return "Category/Protocol";
        case Analysis::InternalErrors:
            return "Internal Error";
        case Analysis::Delegated:
            return "Delegated Administrator";
    }
    return "";
}

// The mode commands are sent only for flags that are set, so this relies on a new window starting
// with those modes off. They must come before the analysis command, which runs under the modes
// then in force. If the window cannot attach, the outcome comes back with no columns or rows.
RunOutcome RunOnce(const std::string& database, Analysis analysis, bool expert, bool errorsOnly, bool exact,
                   const std::string& role, bool deep) {
    testsupport::PolicyWindow window("sources");
    CKestraneDlg& dlg = window.Dlg();
    RunOutcome outcome;
    if (!window.AttachTo(database)) return outcome;
    if (expert) dlg.OnCommand(cmd::kExpertMode);
    if (errorsOnly) dlg.OnCommand(cmd::kErrorEntriesOnly);
    if (exact) dlg.OnCommand(cmd::kExactStatements);
    EXPECT_EQ(dlg.ExactStatements(), exact);
    if (deep) dlg.OnCommand(cmd::kDeepCheck);
    EXPECT_EQ(dlg.DeepCheck(), deep);
    switch (analysis) {
        case Analysis::Clients:
            dlg.OnCommand(cmd::kClients);
            break;
        case Analysis::Filters:
            dlg.OnCommand(cmd::kFilters);
            break;
        case Analysis::CategoriesProtocols:
            dlg.OnCommand(cmd::kCategoriesProtocols);
            break;
        case Analysis::InternalErrors:
            // The hook acts as the user in the dialog, so it has to be in place before the command
            // that opens it.
            window.View().objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
            dlg.OnCommand(cmd::kObjectId);
            break;
        case Analysis::Delegated:
            window.View().delegatedRoleDialog = [&role](CDelegatedRoleDlg& dialog) {
                for (int row = 0; row < dialog.RoleList().RowCount(); ++row) {
                    // If no row carries the role, nothing is clicked and the check after the loop
                    // reports it.
                    if (dialog.RoleList().Text(row, 0) == role) dialog.OnRoleListClick({row});
                }
                EXPECT_EQ(dialog.ChosenRoleId(), role);
                dialog.Analyze();
            };
            dlg.OnCommand(cmd::kDelegatedAdministrator);
            break;
    }
    // Everything is copied out here because the window is destroyed on return.
    outcome.columns = testsupport::ColumnTitles(dlg.ResultList());
    outcome.rows = window.ResultRows();
    outcome.script = dlg.RepairScript();
    outcome.messages = window.View().messages;
    outcome.log = window.LogMessages();
    outcome.panes = dlg.StatusPanes();
    outcome.progress = window.View().progressText;
    outcome.end = dlg.LastRunEnd();
    // Whatever the source, the connection is left outside any transaction.
    EXPECT_FALSE(dlg.IsConnected() && dlg.Db().InTransaction());
    return outcome;
}

namespace {

std::string Joined(const Row& row) {
    std::string text;
    // The separator depends on the text so far, not on the cell's position: "a", "", "b" gives "a
    // |  | b", but "", "a" gives just "a". Rows are compared cell by cell elsewhere; this text
    // only goes into failure messages.
    for (const std::string& cell : row) text += (text.empty() ? "" : " | ") + cell;
    return text;
}

}  // namespace

void ExpectSameOutcome(const RunOutcome& exact, const RunOutcome& snapshot) {
    EXPECT_EQ(snapshot.columns, exact.columns);
    EXPECT_EQ(snapshot.rows.size(), exact.rows.size());
    // With 5 and 3 rows, only rows 0 to 2 are compared, which keeps both indexes in range; the
    // size check has already reported the surplus.
    const std::size_t shared = std::min(snapshot.rows.size(), exact.rows.size());
    for (std::size_t r = 0; r < shared; ++r) {
        if (snapshot.rows[r] != exact.rows[r]) {
            ADD_FAILURE() << "row " << r << " differs\n  exact:    " << Joined(exact.rows[r])
                          << "\n  snapshot: " << Joined(snapshot.rows[r]);
            // One row too many or too few shifts all that follow, so later differences would only
            // repeat the first.
            break;
        }
    }
    EXPECT_EQ(snapshot.script, exact.script);
    EXPECT_EQ(snapshot.messages, exact.messages);
    EXPECT_EQ(snapshot.log, exact.log);
    EXPECT_EQ(snapshot.panes, exact.panes);
    EXPECT_EQ(snapshot.progress, exact.progress);
    EXPECT_EQ(snapshot.end, exact.end);
}

// Without roles this makes 12 pairs: four each for Clients and Filters, two each for the other two
// analyses. Each role adds two more. The result holds one outcome per entry of the run list, in
// its order, so the roles' outcomes start at index 4.
std::vector<RunOutcome> CompareSources(const std::string& database, const std::vector<std::string>& roles,
                                       bool deep) {
    struct Run {
        Analysis analysis;
        std::string role;
    };
    std::vector<Run> runs = {{Analysis::Clients, {}},
                             {Analysis::Filters, {}},
                             {Analysis::CategoriesProtocols, {}},
                             {Analysis::InternalErrors, {}}};
    for (const std::string& role : roles) runs.push_back({Analysis::Delegated, role});
    std::vector<RunOutcome> allEntries;
    for (const Run& run : runs) {
        const bool expertOnly = run.analysis != Analysis::Clients && run.analysis != Analysis::Filters;
        for (const bool expert : {false, true}) {
            if (expertOnly && !expert) continue;
            for (const bool errorsOnly : {false, true}) {
                SCOPED_TRACE(std::string(NameOf(run.analysis)) + (run.role.empty() ? "" : " " + run.role) +
                             (expert ? ", expert mode" : ", normal mode") +
                             (errorsOnly ? ", error entries only" : ", all entries") +
                             (deep ? ", deep" : ""));
                const RunOutcome exact =
                    RunOnce(database, run.analysis, expert, errorsOnly, true, run.role, deep);
                const RunOutcome snapshot =
                    RunOnce(database, run.analysis, expert, errorsOnly, false, run.role, deep);
                ExpectSameOutcome(exact, snapshot);
                if (!errorsOnly && expert) allEntries.push_back(exact);
            }
        }
    }
    return allEntries;
}

}  // namespace kestrane::sources_test
