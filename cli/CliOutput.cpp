#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "cli/CliCommands.h"
#include "filters/FilterAnalysis.h"
#include "services/ExplanationJson.h"
#include "services/Texts.h"

namespace kestrane::cli {

std::string EscapeCell(const std::string& text) { return EscapeTsvText(text); }

void PrintReportList(const CReportList& list, CheckedOutput& out, ListFormat format,
                     const ListExportInfo& info) {
    if (list.ColumnCount() == 0) return;
    WriteList(format, list, ListOrder(list), info, [&out](std::string_view piece) { out.Write(piece); });
    (void)out.Flush();
}

void PrintList(CliContext& ctx, const CReportList& list, const ListExportInfo& info) {
    PrintReportList(list, StdOut(), ctx.args.format, info);
}

void PrintResultList(CliContext& ctx) {
    ListExportInfo info = ctx.listInfo;
    // A JSON list carries the explanation of each of its "Error" rows.
    if (ctx.args.format == ListFormat::Json &&
        ctx.listFindings.size() == static_cast<std::size_t>(ctx.list.RowCount())) {
        info.rowExplanation = [&ctx](int row) -> std::string {
            const std::string_view status = ctx.list.Cell(row, 0);
            if (status != kErrorStatus && status != texts::kAcceptedStatus) return {};
            const std::size_t added = ctx.listFindings.size() - 1 - static_cast<std::size_t>(row);
            const std::optional<analyses::Explanation> explanation =
                ctx.session.ExplainLastFinding(ctx.listFindings[added], Session::ExplainFor::EveryErrorRow);
            return explanation ? ExplanationJson(*explanation) : std::string();
        };
    }
    PrintList(ctx, ctx.list, info);
}

int ListExitStatus(const CReportList& list) {
    for (int r = 0; r < list.RowCount(); ++r) {
        if (list.Cell(r, 0) == kErrorStatus) return kExitErrorRows;
    }
    return kExitOk;
}

namespace {

// A spooled JSON list carries the explanation of each of its "Error" rows, as
// a kept one does. The run kept its error findings, in the order of the
// list's error rows, and only a completed run explains its rows.
ListSpool::ErrorExplanation SpooledExplanations(CliContext& ctx) {
    if (ctx.args.format != ListFormat::Json || ctx.session.LastRunAnalysis() == nullptr) return {};
    return [&ctx](std::size_t error) -> std::string {
        const std::vector<analyses::Finding>& findings = ctx.session.LastFindings();
        if (error >= findings.size()) return {};
        analyses::Explained analysis = analyses::Explained::Clients;
        std::string id;
        if (!Session::ExplainedRow(*ctx.session.LastRunAnalysis(), findings[error], analysis, id)) return {};
        const std::optional<analyses::Explanation> explanation =
            ctx.session.Explain(analysis, id, Session::ExplainFor::EveryErrorRow);
        return explanation ? ExplanationJson(*explanation) : std::string();
    };
}

}  // namespace

int RunEndStatus(CliContext& ctx) {
    if (!ctx.spool) {
        PrintResultList(ctx);
    } else if (!ctx.spool->Print(StdOut(), ctx.listInfo, SpooledExplanations(ctx))) {
        return UsageError("the list could not be read back from its temporary file");
    }
    switch (ctx.lastRunEnd) {
        case analyses::RunEnd::Complete:
            if (ctx.spool) return ctx.spool->Counts().errors > 0 ? kExitErrorRows : kExitOk;
            return ListExitStatus(ctx.list);
        case analyses::RunEnd::Cancelled:
            return kExitInterrupted;
        case analyses::RunEnd::ConnectionLost:
        case analyses::RunEnd::ListFailed:
        // The server refused statements: what the rows say cannot be known.
        case analyses::RunEnd::StatementsFailed:
            break;
    }
    return kExitCannotRun;
}

bool OpenHistory(CliContext& ctx, History& history) {
    history.SetKeep(ctx.args.keepRuns.value_or(History::kDefaultKeep));
    Notices notices;
    const bool open = history.Open(History::DefaultPath(), notices);
    ctx.reporter.Show(notices);
    return open;
}

int UsageError(const std::string& text) {
    std::fprintf(stderr, "kestrane-cli: %s\n", text.c_str());
    return kExitCannotRun;
}

RunWatch CliContext::Watch(const std::string& name) {
    RunWatch watch;
    watch.show = [this](const std::string& text, long long, long long) { reporter.Progress(true, text); };
    watch.progress = ProgressTextFeed(name, watch.show);
    watch.wait = SleepingWaiter(onPoll);
    return watch;
}

analyses::RunEnd RunMainAnalysis(CliContext& ctx, const analyses::AnalysisInfo& info,
                                 const std::vector<std::string>& titles, const AnalysisFunction& analysis,
                                 const std::string& subject) {
    ctx.list.DeleteAllRows();
    ctx.list.DeleteAllColumns();
    ctx.list.RemoveAllIcons();
    for (const std::string& title : titles) ctx.list.AddColumn(title, 0);
    ctx.spool.reset();
    // A JSON list gives its Error rows their explanations when it is
    // printed, from the error findings the run keeps.
    if (ctx.printOnly) {
        auto spool = std::make_unique<ListSpool>(ctx.args.format, titles);
        if (spool->Ok()) ctx.spool = std::move(spool);
    }
    // A spooled list keeps no findings but the error rows, which the run
    // history records.
    ctx.session.KeepLastFindings(ctx.spool == nullptr);
    ctx.session.Script().Clear();
    ctx.listInfo = {info.progressName, ctx.session.Db().DatabaseName(),
                    IsoLocalTime(static_cast<long long>(std::time(nullptr)))};
    // An accepted finding shows "Accepted" in place of "Error", as the check
    // shows it, and so does not count toward the exit status; its repair
    // statements stay in the script.
    std::vector<AcceptedFinding> accepted;
    const std::vector<std::string>& verdictTitles = info.Titles(ctx.session.Options().expert);
    // A history that cannot be used now (held by another program past the
    // busy timeout, damaged) is not waited for again at the end: the run goes
    // on without it, and was told so once.
    bool historyUsable = !ctx.historyAnalysis.empty();
    if (historyUsable) {
        History history;
        if (OpenHistory(ctx, history)) accepted = history.Accepted(IdentifyDatabase(ctx.session.Db()));
        historyUsable = history.Ok();
        Notices notices;
        history.ReportTrouble(notices);
        ctx.reporter.Show(notices);
    }
    const auto shownStatus = [&](const analyses::Finding& finding) -> const std::string& {
        static const std::string kAccepted = texts::kAcceptedStatus;
        return IsAccepted(accepted, ctx.historyAnalysis, verdictTitles, finding) ? kAccepted : finding.status;
    };
    int row = 0;
    std::size_t found = 0;
    ctx.listFindings.clear();
    const long long startedAt = static_cast<long long>(std::time(nullptr));
    const auto start = std::chrono::steady_clock::now();
    const analyses::RunEnd end = ctx.session.RunMain(
        info, analysis,
        [&](std::vector<analyses::Finding>& arrived) {
            for (const analyses::Finding& finding : arrived) {
                if (ctx.session.Shows(finding.status)) {
                    const std::string& status = shownStatus(finding);
                    if (ctx.spool) {
                        ctx.spool->Add(status, finding.cells);
                    } else {
                        ctx.list.InsertTop(status, finding.cells, row++);
                        ctx.listFindings.push_back(found);
                    }
                }
                ++found;
            }
        },
        ctx.Watch(info.progressName));
    ctx.reporter.Progress(false, {});
    ctx.lastRunEnd = end;
    ctx.listInfo.analysis = subject;
    Notices notices;
    const bool complete = ctx.session.FinishMain(end, subject, notices);
    // A completed run joins the history of the database (not the policy database).
    if (complete && historyUsable) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (void)RecordMainRun(ctx.session, History::DefaultPath(),
                            ctx.args.keepRuns.value_or(History::kDefaultKeep), ctx.historyAnalysis, subject,
                            "cli", startedAt, seconds, notices);
    }
    ctx.reporter.Show(notices);
    return end;
}

analyses::RunEnd RunMainAnalysis(CliContext& ctx, const analyses::AnalysisInfo& info,
                                 const AnalysisFunction& analysis, const std::string& subject) {
    return RunMainAnalysis(ctx, info, ctx.session.ColumnTitles(info), analysis, subject);
}

analyses::RunEnd RunFilterAnalysis(CliContext& ctx) {
    return RunMainAnalysis(ctx, analyses::kFiltersInfo, analyses::AnalyzeFilterSets, texts::kFiltersSubject);
}

}  // namespace kestrane::cli
