#include "SourcesFixture.h"

#include <algorithm>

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
    }
    return "";
}

RunOutcome RunOnce(const std::string& database, Analysis analysis, bool expert, bool errorsOnly, bool exact) {
    testsupport::PolicyWindow window("sources");
    CKestraneDlg& dlg = window.Dlg();
    RunOutcome outcome;
    if (!window.AttachTo(database)) return outcome;
    if (expert) dlg.OnCommand(cmd::kExpertMode);
    if (errorsOnly) dlg.OnCommand(cmd::kErrorEntriesOnly);
    if (exact) dlg.OnCommand(cmd::kExactStatements);
    EXPECT_EQ(dlg.ExactStatements(), exact);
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
            window.View().objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
            dlg.OnCommand(cmd::kObjectId);
            break;
    }
    outcome.columns = testsupport::ColumnTitles(dlg.ResultList());
    outcome.rows = window.ResultRows();
    outcome.script = dlg.RepairScript();
    outcome.messages = window.View().messages;
    outcome.log = window.LogMessages();
    outcome.panes = dlg.StatusPanes();
    outcome.end = dlg.LastRunEnd();
    // Whatever the source, the connection is left outside any transaction.
    EXPECT_FALSE(dlg.IsConnected() && dlg.Db().InTransaction());
    return outcome;
}

namespace {

std::string Joined(const Row& row) {
    std::string text;
    for (const std::string& cell : row) text += (text.empty() ? "" : " | ") + cell;
    return text;
}

}  // namespace

void ExpectSameOutcome(const RunOutcome& exact, const RunOutcome& snapshot) {
    EXPECT_EQ(snapshot.columns, exact.columns);
    EXPECT_EQ(snapshot.rows.size(), exact.rows.size());
    const std::size_t shared = std::min(snapshot.rows.size(), exact.rows.size());
    for (std::size_t r = 0; r < shared; ++r) {
        if (snapshot.rows[r] != exact.rows[r]) {
            ADD_FAILURE() << "row " << r << " differs\n  exact:    " << Joined(exact.rows[r])
                          << "\n  snapshot: " << Joined(snapshot.rows[r]);
            break;
        }
    }
    EXPECT_EQ(snapshot.script, exact.script);
    EXPECT_EQ(snapshot.messages, exact.messages);
    EXPECT_EQ(snapshot.log, exact.log);
    EXPECT_EQ(snapshot.panes, exact.panes);
    EXPECT_EQ(snapshot.end, exact.end);
}

std::vector<RunOutcome> CompareSources(const std::string& database) {
    std::vector<RunOutcome> allEntries;
    for (const Analysis analysis :
         {Analysis::Clients, Analysis::Filters, Analysis::CategoriesProtocols, Analysis::InternalErrors}) {
        const bool expertOnly =
            analysis == Analysis::CategoriesProtocols || analysis == Analysis::InternalErrors;
        for (const bool expert : {false, true}) {
            if (expertOnly && !expert) continue;
            for (const bool errorsOnly : {false, true}) {
                SCOPED_TRACE(std::string(NameOf(analysis)) + (expert ? ", expert mode" : ", normal mode") +
                             (errorsOnly ? ", error entries only" : ", all entries"));
                const RunOutcome exact = RunOnce(database, analysis, expert, errorsOnly, true);
                const RunOutcome snapshot = RunOnce(database, analysis, expert, errorsOnly, false);
                ExpectSameOutcome(exact, snapshot);
                if (!errorsOnly && expert) allEntries.push_back(exact);
            }
        }
    }
    return allEntries;
}

}  // namespace kestrane::sources_test
