// filters: the Category/Protocol Filters analysis, in the mode and filter the
// view options chose.
#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunFilters(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("filters takes no arguments");
    if (!ctx.dlg.IsCommandEnabled(cmd::kFilters)) return UsageError("filters needs a connection");
    ctx.dlg.OnCommand(cmd::kFilters);
    // The analysis stops before it runs only at its connection check.
    if (ctx.dlg.LastAnalysisCommand() != cmd::kFilters) return kExitCannotRun;
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
