// set-categories and restore-categories: the filter restore dialog of one
// category set, opened by a double-click on the set's row of the filter
// analysis, either only shown or used to restore categories.
#include <ctime>

#include "app/CatProFilterDlg.h"
#include "cli/CliCommands.h"

namespace kestrane::cli {
namespace {

// Runs the filter analysis and selects the row of `setId` (with
// `categorySetsOnly`, only a "Category Filter" row). False when the analysis
// did not run to its end (its list printed) or the set has no such row (the
// usage error printed).
bool SelectSetRow(CliContext& ctx, const std::string& setId, const char* command, bool categorySetsOnly,
                  int& status) {
    status = kExitCannotRun;
    if (!ctx.dlg.IsCommandEnabled(cmd::kFilters)) {
        UsageError(std::string(command) + " needs a connection");
        return false;
    }
    ctx.dlg.OnCommand(cmd::kFilters);
    if (ctx.dlg.LastAnalysisCommand() != cmd::kFilters) return false;
    if (ctx.dlg.LastRunEnd() != analyses::RunEnd::Complete) {
        status = RunEndStatus(ctx);
        return false;
    }
    const CReportList& list = ctx.dlg.ResultList();
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.Text(row, 1) == setId && (!categorySetsOnly || list.Text(row, 2) == "Category Filter")) {
            ctx.view.selectedResultRows = {row};
            return true;
        }
    }
    UsageError("set " + setId + " is not a " + (categorySetsOnly ? "\"Category Filter\" " : "") +
               "row of the filter analysis");
    return false;
}

}  // namespace

// set-categories SET_ID: prints the dialog's list. A protocol set's row answers
// with the window's message instead, as a double-click on it does.
int RunSetCategories(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("set-categories needs exactly one SET_ID");
    const std::string& setId = ctx.args.commandArgs[0];
    int status = kExitCannotRun;
    if (!SelectSetRow(ctx, setId, "set-categories", false, status)) return status;

    ctx.view.catProFilterDialog = [&status, &ctx](CCatProFilterDlg& dialog) {
        PrintList(ctx, dialog.FilterList(),
                  {dialog.SetHeading(), ctx.dlg.Db().DatabaseName(), IsoLocalTime(std::time(nullptr))});
        // The list is the dialog's own run: cancelled or cut off, it is not the whole answer.
        switch (ctx.dlg.LastRunEnd()) {
            case analyses::RunEnd::Complete:
                status = ListExitStatus(dialog.FilterList());
                break;
            case analyses::RunEnd::Cancelled:
                status = kExitInterrupted;
                break;
            default:
                status = kExitCannotRun;
        }
    };
    ctx.dlg.OnResultListDoubleClick();
    ctx.view.catProFilterDialog = nullptr;
    return status;
}

// restore-categories [--generate-script] --set SET_ID CATEGORY_ID...: selects
// the categories' rows, presses Restore (or Generate Script), and prints the
// result list of the filter analysis that ran again.
int RunRestoreCategories(CliContext& ctx) {
    // The frame took --generate-script and --set out of the words; what is
    // left are the categories.
    const bool generateScript = ctx.args.generateScript;
    const std::string setId = ctx.args.setId.value_or("");
    const std::vector<std::string>& categories = ctx.args.commandArgs;
    if (setId.empty()) return UsageError("restore-categories needs --set SET_ID");
    if (categories.empty()) return UsageError("restore-categories needs at least one CATEGORY_ID");
    int status = kExitCannotRun;
    if (!SelectSetRow(ctx, setId, "restore-categories", true, status)) return status;

    std::string missingCategory;
    CCatProFilterDlg::Outcome outcome = CCatProFilterDlg::Outcome::None;
    ctx.view.catProFilterDialog = [&](CCatProFilterDlg& dialog) {
        const CReportList& list = dialog.FilterList();
        std::vector<int> rows;
        for (const auto& category : categories) {
            int found = -1;
            for (int row = 0; row < list.RowCount() && found < 0; ++row) {
                if (list.Text(row, 1) == category) found = row;
            }
            if (found < 0) {
                missingCategory = category;
                return;
            }
            rows.push_back(found);
        }
        dialog.OnSelectionChanged(rows);
        if (generateScript) {
            dialog.OnGenerateScript();
        } else {
            dialog.OnRestore();
        }
        outcome = dialog.LastOutcome();
    };
    ctx.dlg.OnResultListDoubleClick();
    ctx.view.catProFilterDialog = nullptr;
    if (!missingCategory.empty()) {
        return UsageError("category " + missingCategory + " is not a row of set " + setId + "'s list");
    }
    switch (outcome) {
        case CCatProFilterDlg::Outcome::Restored:
        case CCatProFilterDlg::Outcome::ScriptGenerated:
            // The filter analysis ran again after the change.
            return RunEndStatus(ctx);
        case CCatProFilterDlg::Outcome::None:
        case CCatProFilterDlg::Outcome::Declined:
            return kExitCannotRun;
        case CCatProFilterDlg::Outcome::RestoreFailed:
        case CCatProFilterDlg::Outcome::GenerateFailed:
        case CCatProFilterDlg::Outcome::ConnectionLost:
            break;
    }
    // Stopped at its message: the list is the filter analysis from before.
    PrintResultList(ctx);
    return kExitCannotRun;
}

}  // namespace kestrane::cli
