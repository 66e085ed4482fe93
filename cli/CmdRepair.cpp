// repair FILE: the Repair button with the script pane holding FILE's bytes.
// repair --preview --against ANALYSIS FILE: runs ANALYSIS, then FILE inside a
// transaction and ANALYSIS again inside it, prints what the script would
// change, and rolls back. repair --commit-if-better --against ANALYSIS FILE:
// the same, then commits when the script fixes at least one error and breaks
// nothing.
#include <string_view>

#include "cli/CliCommands.h"
#include "services/AnalysisCatalog.h"
#include "services/ListExport.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane::cli {
namespace {

enum class RepairMode { Plain, Preview, CommitIfBetter };

struct RepairArgs {
    RepairMode mode = RepairMode::Plain;
    std::string against;  // the analysis command
    std::string file;
};

// [--preview | --commit-if-better] [--against ANALYSIS] FILE; the frame took
// the options out of the words, FILE is what is left.
bool ParseRepairArgs(const CliArgs& cli, RepairArgs& args, std::string& error) {
    if (cli.commandArgs.size() != 1) {
        error = "repair needs exactly one FILE";
        return false;
    }
    args.file = cli.commandArgs.front();
    if (cli.preview && cli.commitIfBetter) {
        error = "repair takes --preview or --commit-if-better, not both";
        return false;
    }
    args.mode = cli.preview          ? RepairMode::Preview
                : cli.commitIfBetter ? RepairMode::CommitIfBetter
                                     : RepairMode::Plain;
    args.against = cli.against;
    if (args.mode == RepairMode::Plain && !args.against.empty()) {
        error = "repair --against needs --preview or --commit-if-better";
        return false;
    }
    if (args.mode != RepairMode::Plain && args.against.empty()) {
        error = "repair --preview and --commit-if-better need --against ANALYSIS";
        return false;
    }
    return true;
}

void PrintLine(const std::string& line) { StdOut().Line(line); }

void PrintRow(const char* change, const char* when, const analyses::Finding& finding) {
    std::string line = std::string(change) + '\t' + when + '\t' + EscapeCell(finding.status);
    for (const auto& cell : finding.cells) line += '\t' + EscapeCell(cell);
    PrintLine(line);
}

// The counts line; the changed rows under the list's titles, each as a
// "before" and an "after" line (one of them for a row that appeared or
// disappeared); then the script the analysis would generate next, if any.
void PrintPreviewTsv(const PreviewFindings& preview) {
    PrintLine(analyses::CountsLine(preview.comparison));
    std::string titles = "Change\tRun";
    for (const auto& title : preview.columnTitles) titles += '\t' + EscapeCell(title);
    PrintLine(titles);
    for (const auto& row : preview.comparison.rows) {
        const char* change = analyses::RowChangeName(row.change);
        if (row.before) PrintRow(change, "before", *row.before);
        if (row.after) PrintRow(change, "after", *row.after);
    }
    if (!preview.newScript.empty()) {
        PrintLine("");
        PrintLine("Repair script after the repair:");
        PrintLine(preview.newScript);
    }
    (void)StdOut().Flush();
}

// The comparison as a list: Change, Run, then the analysis' columns, one row
// per "before" and "after" line, in the order of the tab-separated form.
CReportList ComparisonList(const PreviewFindings& preview) {
    CReportList list;
    list.AddColumn("Change", 0);
    list.AddColumn("Run", 0);
    for (const auto& title : preview.columnTitles) list.AddColumn(title, 0);
    std::vector<ReportRow> rows;
    const auto add = [&rows](const char* change, const char* when, const analyses::Finding& finding) {
        ReportRow row{{change, when, finding.status}};
        row.cells.insert(row.cells.end(), finding.cells.begin(), finding.cells.end());
        rows.push_back(std::move(row));
    };
    for (const auto& row : preview.comparison.rows) {
        const char* change = analyses::RowChangeName(row.change);
        if (row.before) add(change, "before", *row.before);
        if (row.after) add(change, "after", *row.after);
    }
    // Rows go in at the top: the last first, so the list reads in order.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) list.InsertTop(*row);
    return list;
}

// --format csv: the comparison rows (the counts line and the next script are
// the tab-separated form's and JSON's). --format json: one object with the
// counts line, the comparison as a list and the next script.
void PrintPreview(CliContext& ctx, const PreviewFindings& preview) {
    if (ctx.args.format == ListFormat::Tsv) {
        PrintPreviewTsv(preview);
        return;
    }
    const CReportList list = ComparisonList(preview);
    const ListExportInfo& info = ctx.listInfo;
    std::string out = WriteList(ctx.args.format, list, ListOrder(list), info);
    if (ctx.args.format == ListFormat::Json) {
        out = "{\n  \"preview\": " + JsonString(analyses::CountsLine(preview.comparison)) +
              ",\n  \"comparison\": " + out + ",\n  \"script\": " + JsonString(preview.newScript) + "\n}\n";
    }
    StdOut().Write(out);
    (void)StdOut().Flush();
}

int RunPreview(CliContext& ctx, const RepairArgs& args, const std::string& script) {
    const CatalogEntry* against = FindAnalysis(args.against);
    if (against == nullptr || !against->previews) {
        // "clients, categories-protocols or filters"
        std::vector<std::string> names;
        for (const CatalogEntry& analysis : AnalysisCatalog()) {
            if (analysis.previews) names.emplace_back(analysis.key);
        }
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i)
            list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        return UsageError("repair --against takes " + list + ", not " + args.against);
    }
    if (against->expertOnly) UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("repair needs a connection");
    // The findings before the script.
    const analyses::RunEnd before = RunMainAnalysis(ctx, *against->info, against->run, against->subject);
    if (before != analyses::RunEnd::Complete)
        return before == analyses::RunEnd::Cancelled ? kExitInterrupted : kExitCannotRun;

    ctx.session.Script().Replace(script);
    bool better = false;
    const Session::PreviewResult result = ctx.session.Preview(
        against->info,
        [&](const PreviewFindings& preview) {
            ctx.reporter.Progress(false, {});
            PrintPreview(ctx, preview);
            better = preview.comparison.Better();
            return args.mode == RepairMode::CommitIfBetter && better ? PreviewDecision::Commit
                                                                     : PreviewDecision::RollBack;
        },
        ctx.Watch(against->info->progressName), Session::kDefaultPreviewTimeLimit);
    ctx.reporter.Progress(false, {});
    ctx.reporter.Show(result.notices);
    const RepairPreviewOutcome outcome = result.outcome;
    switch (outcome) {
        case RepairPreviewOutcome::Committed:
        case RepairPreviewOutcome::CommittedLogFailed:
            ctx.tookEffect = true;
            return kExitOk;
        case RepairPreviewOutcome::RolledBack:
            // --preview: whether the repair would be committed by --commit-if-better.
            return args.mode == RepairMode::Preview && better ? kExitOk : kExitErrorRows;
        case RepairPreviewOutcome::Failed:
        case RepairPreviewOutcome::CommitFailed:
        case RepairPreviewOutcome::TimedOut:
            return kExitErrorRows;
        case RepairPreviewOutcome::EndedItsOwnTransaction:
            ctx.tookEffect = true;
            return kExitScriptEndedTransaction;
        case RepairPreviewOutcome::NotConnected:
        case RepairPreviewOutcome::NothingToFix:
        case RepairPreviewOutcome::Refused:
        case RepairPreviewOutcome::NoAnalysis:
        case RepairPreviewOutcome::AnalysisStopped:
            return kExitCannotRun;
    }
    return kExitCannotRun;
}

}  // namespace

int RunRepair(CliContext& ctx) {
    RepairArgs args;
    std::string error;
    if (!ParseRepairArgs(ctx.args, args, error)) return UsageError(error);
    std::string script;
    std::string why;
    if (!util::ReadWholeFile(args.file, script, why))
        return UsageError("cannot read " + args.file + ": " + why);
    if (args.mode != RepairMode::Plain) return RunPreview(ctx, args, script);

    // The script stands in the pane as if an analysis had generated it.
    ctx.session.Script().Replace(std::move(script));
    const Session::RepairResult result = ctx.session.Repair(ctx.Watch("Repair"));
    ctx.reporter.Progress(false, {});
    ctx.reporter.Show(result.notices);
    const RepairOutcome outcome = result.outcome;
    switch (outcome) {
        case RepairOutcome::Committed:
        case RepairOutcome::CommittedLogFailed:  // the database holds the repair; the message said the rest
            // Committed is committed, a Ctrl-C that came too late included.
            ctx.tookEffect = true;
            return kExitOk;
        case RepairOutcome::Cancelled:
            return kExitInterrupted;
        case RepairOutcome::Failed:
            return kExitErrorRows;
        case RepairOutcome::EndedItsOwnTransaction:
            // Part of it may be committed: neither 0 nor 1 would be true.
            ctx.tookEffect = true;
            return kExitScriptEndedTransaction;
        case RepairOutcome::NotConnected:
        case RepairOutcome::NothingToFix:
        case RepairOutcome::Refused:
            return kExitCannotRun;
    }
    return kExitCannotRun;
}

}  // namespace kestrane::cli
