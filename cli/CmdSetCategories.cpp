// set-categories and restore-categories: the filter restore of one category
// set, as a double-click on the set's row of the filter analysis opens it,
// either only listed or used to restore categories.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cli/CliCommands.h"
#include "filters/CategoryStates.h"
#include "filters/FilterAnalysis.h"
#include "services/FilterRestore.h"
#include "services/Texts.h"

namespace kestrane::cli {
namespace {

// The set's row in the filter analysis' list.
struct SetRow {
    std::string type;
    std::string name;
};

// Runs the filter analysis and finds the row of `setId` (with
// `categorySetsOnly`, only a "Category Filter" row). False when the analysis
// did not run to its end (its list printed) or the set has no such row (the
// usage error printed).
bool FindSetRow(CliContext& ctx, const std::string& setId, const char* command, bool categorySetsOnly,
                SetRow& found, int& status) {
    status = kExitCannotRun;
    if (!ctx.session.Connected()) {
        UsageError(std::string(command) + " needs a connection");
        return false;
    }
    if (RunFilterAnalysis(ctx) != analyses::RunEnd::Complete) {
        status = RunEndStatus(ctx);
        return false;
    }
    // The set's name, for the dialog's heading: the column titled "Name" in either mode.
    int nameColumn = -1;
    for (int column = 0; column < ctx.list.ColumnCount(); ++column) {
        if (ctx.list.Columns()[static_cast<std::size_t>(column)].title == "Name") nameColumn = column;
    }
    for (int row = 0; row < ctx.list.RowCount(); ++row) {
        const std::string type = ctx.list.Text(row, 2);
        if (ctx.list.Text(row, 1) == setId && (!categorySetsOnly || type == analyses::kCategoryFilter)) {
            found = {type, ctx.list.Text(row, nameColumn)};
            return true;
        }
    }
    UsageError("set " + setId + " is not a " + (categorySetsOnly ? "\"Category Filter\" " : "") +
               "row of the filter analysis");
    return false;
}

// The filter restore's list of the set: every category with its state.
analyses::RunEnd ListCategories(CliContext& ctx, const std::string& setId, CReportList& list) {
    for (const std::string& title : analyses::CategoryStateTitles(ctx.session.Options().expert))
        list.AddColumn(title, 0);
    static const analyses::AnalysisInfo kInfo{"Categories", {}, {}};
    const bool allEntries = ctx.session.Options().allEntries;
    int row = 0;
    const analyses::RunEnd end = ctx.session.Run(
        [&](analyses::AnalysisContext& context) {
            return analyses::ListCategoryStates(context, setId, allEntries);
        },
        [&](std::vector<analyses::Finding>& arrived) {
            for (const analyses::Finding& finding : arrived)
                list.InsertTop(finding.status, finding.cells, row++);
        },
        ctx.Watch(kInfo.progressName));
    ctx.reporter.Progress(false, {});
    ctx.lastRunEnd = end;
    // The list is the dialog's own: only a lost connection is more than what it found.
    if (end == analyses::RunEnd::ConnectionLost) {
        Notices notices;
        (void)ctx.session.CheckConnectionLost(notices);
        ctx.reporter.Show(notices);
    }
    return end;
}

// "restore-categories partly done: restored Category 11 to CategorySet 302;
// failed: Category 12 to CategorySet 301, and nothing after it was tried".
std::string PartlyRestored(const CategoryRestoreResult& result) {
    std::string text = "restore-categories partly done: restored";
    for (std::size_t i = 0; i < result.restored.size(); ++i) {
        text += i == 0 ? " " : "; ";
        text += "Category " + result.restored[i].first + " to CategorySet " +
                texts::SetList(result.restored[i].second);
    }
    if (result.failedCategory.empty()) return text + "; then the connection was lost";
    return text + "; failed: Category " + result.failedCategory + " to CategorySet " + result.failedSet +
           ", and nothing after it was tried";
}

}  // namespace

// set-categories SET_ID: prints the filter restore's list. A protocol set's row
// answers with the window's message instead, as a double-click on it does.
int RunSetCategories(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("set-categories needs exactly one SET_ID");
    const std::string& setId = ctx.args.commandArgs[0];
    SetRow set;
    int status = kExitCannotRun;
    if (!FindSetRow(ctx, setId, "set-categories", false, set, status)) return status;
    if (set.type == analyses::kProtocolFilter) {
        ctx.reporter.Message(texts::kProtocolFilterUnsupported);
        return kExitCannotRun;
    }
    CReportList list;
    const analyses::RunEnd end = ListCategories(ctx, setId, list);
    PrintList(ctx, list,
              {texts::SetHeading(setId, set.name), ctx.session.Db().DatabaseName(),
               IsoLocalTime(static_cast<long long>(std::time(nullptr)))});
    // The list is a run of its own: cancelled or cut off, it is not the whole answer.
    switch (end) {
        case analyses::RunEnd::Complete:
            return ListExitStatus(list);
        case analyses::RunEnd::Cancelled:
            return kExitInterrupted;
        default:
            return kExitCannotRun;
    }
}

// restore-categories [--generate-script] --set SET_ID CATEGORY_ID...: puts the
// categories back into every category set of the filter analysis (or writes
// the statements into the repair script), then prints the filter analysis run
// again.
int RunRestoreCategories(CliContext& ctx) {
    // The frame took --generate-script and --set out of the words; what is
    // left are the categories.
    const bool restore = !ctx.args.generateScript;
    const std::string setId = ctx.args.setId.value_or("");
    const std::vector<std::string>& categories = ctx.args.commandArgs;
    if (setId.empty()) return UsageError("restore-categories needs --set SET_ID");
    if (categories.empty()) return UsageError("restore-categories needs at least one CATEGORY_ID");
    SetRow set;
    int status = kExitCannotRun;
    if (!FindSetRow(ctx, setId, "restore-categories", true, set, status)) return status;
    // The sets a restore changes: every "Category Filter" row of the list.
    CategoryRestoreRequest request;
    request.restore = restore;
    for (int row = 0; row < ctx.list.RowCount(); ++row) {
        if (ctx.list.Text(row, 2) == analyses::kCategoryFilter) request.sets.push_back(ctx.list.Text(row, 1));
    }

    CReportList list;
    (void)ListCategories(ctx, setId, list);
    // The categories by their rows in the list, in list order; the missed
    // ones among them are restored.
    std::vector<int> rows;
    for (const std::string& category : categories) {
        int found = -1;
        for (int row = 0; row < list.RowCount() && found < 0; ++row) {
            if (list.Text(row, 1) == category) found = row;
        }
        if (found < 0) {
            std::string text = "category " + category;
            text += " is not a row of set " + setId + "'s list";
            return UsageError(text);
        }
        rows.push_back(found);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (list.Text(row, 0) == "Ok" || list.Text(row, 2) != analyses::kCategory) continue;
        request.categories.push_back(list.Text(row, 1));
    }

    if (restore && !ctx.reporter.AskYesNo(texts::kConfirmRestore)) return kExitCannotRun;
    if (!restore) ctx.session.Script().Clear();
    CategoryRestoreResult result = RestoreCategories(ctx.session, request, ctx.Watch("Restore"));
    ctx.reporter.Progress(false, {});
    ctx.tookEffect = result.changed;
    if (!restore) ctx.session.Script().Replace(std::move(result.script));
    ctx.reporter.Show(result.notices);
    // Some categories were committed before another one failed: the command
    // ran, but not all of it succeeded.
    const bool partly = result.changed && result.outcome != CategoryRestoreOutcome::Restored;
    if (partly) std::fprintf(stderr, "kestrane-cli: %s\n", PartlyRestored(result).c_str());
    if (!partly && result.outcome != CategoryRestoreOutcome::Restored &&
        result.outcome != CategoryRestoreOutcome::ScriptGenerated) {
        // Stopped at its message: the list is the filter analysis from before.
        PrintResultList(ctx);
        return kExitCannotRun;
    }

    // The restore's list is filled again, then the filter analysis runs again;
    // the script a Generate Script built survives the analysis.
    CReportList again;
    (void)ListCategories(ctx, setId, again);
    if (ctx.session.Connected()) {
        std::string kept = ctx.session.Script().Text();
        RunFilterAnalysis(ctx);
        ctx.session.Script().Replace(std::move(kept));
    }
    const int end = RunEndStatus(ctx);
    // What the list shows does not make a partial restore a whole one, and
    // a re-run that was cancelled or lost its connection does not undo what
    // was committed: the status says what the database holds.
    if (partly) return kExitErrorRows;
    if (result.changed && end != kExitOk && end != kExitErrorRows) return kExitOk;
    return end;
}

}  // namespace kestrane::cli
