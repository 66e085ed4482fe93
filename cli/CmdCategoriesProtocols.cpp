#include "cli/CliCommands.h"

namespace kestrane::cli {

// categories-protocols: the Category/Protocol analysis. The window offers it in
// expert mode only, so the command switches to expert mode first.
int RunCategoriesProtocols(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("categories-protocols takes no arguments");
    if (!ctx.dlg.ExpertMode()) ctx.dlg.OnCommand(cmd::kExpertMode);
    if (!ctx.dlg.IsCommandEnabled(cmd::kCategoriesProtocols)) {
        return UsageError("categories-protocols needs a connection");
    }
    ctx.dlg.OnCommand(cmd::kCategoriesProtocols);
    // The analysis stops before it runs only at its connection check.
    if (ctx.dlg.LastAnalysisCommand() != cmd::kCategoriesProtocols) return kExitCannotRun;
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
