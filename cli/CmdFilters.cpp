// filters: the Category/Protocol Filters analysis, in the mode and filter the
// view options chose.
#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunFilters(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("filters takes no arguments");
    if (!ctx.session.Connected()) return UsageError("filters needs a connection");
    ctx.printOnly = true;
    ctx.historyAnalysis = "filters";
    RunFilterAnalysis(ctx);
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
