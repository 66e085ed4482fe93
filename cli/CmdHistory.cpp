// history [ANALYSIS]: the runs the history keeps of this database, newest
// first, as a list in the --format chosen.
#include <string>

#include "cli/CliCommands.h"
#include "services/HealthCheck.h"

namespace kestrane::cli {

// Reads stored runs and prints them without running an analysis. The arguments are checked first,
// then the connection, because the key that selects the runs is taken from the connected database.
int RunHistory(CliContext& ctx) {
    if (ctx.args.commandArgs.size() > 1) return UsageError("history takes at most one ANALYSIS");
    // Empty stands for no ANALYSIS given and skips the name check.
    const std::string analysis = ctx.args.commandArgs.empty() ? std::string() : ctx.args.commandArgs[0];
    if (!analysis.empty() && CheckAnalysisInfo(analysis) == nullptr)
        return UsageError("unknown analysis " + analysis);
    if (!ctx.session.Connected()) return UsageError("history needs a connection");
    History history;
    if (!OpenHistory(ctx, history)) return kExitCannotRun;
    const HistoryKey key = IdentifyDatabase(ctx.session.Db());

    CReportList list;
    // The order must match the cells inserted below: the time first, then the nine others.
    for (const char* title :
         {"Time", "Analysis", "Origin", "Mode", "Checked", "Errors", "New", "Fixed", "Accepted", "Seconds"})
        list.AddColumn(title, 0);
    const std::vector<StoredRun> runs = history.Runs(key, analysis);
    // The returned runs alone do not tell a failed read from an empty history, so this is checked
    // before printing.
    if (!history.Ok()) {
        Notices notices;
        history.ReportTrouble(notices);
        ctx.reporter.Show(notices);
        return kExitCannotRun;
    }
    // The list shows the last row added on top: the oldest goes in first.
    int row = 0;
    // Runs C, B, A go in as A, B, C, which leaves C on top.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        char seconds[32];
        // Three decimals: 1.5 becomes 1.500.
        std::snprintf(seconds, sizeof seconds, "%.3f", it->seconds);
        list.InsertTop(IsoLocalTime(it->time),
                       {it->analysis, it->origin, it->expert ? "expert" : "normal",
                        std::to_string(it->checked), std::to_string(it->errors), std::to_string(it->fresh),
                        std::to_string(it->fixed), std::to_string(it->accepted), seconds},
                       row++);
    }
    PrintList(ctx, list, {"history", key.database, IsoLocalTime(static_cast<long long>(std::time(nullptr)))});
    return kExitOk;
}

}  // namespace kestrane::cli
