#include "cli/CliCommands.h"

namespace kestrane::cli {

// clients: the Clients analysis, in the mode and filter the view options chose.
int RunClients(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("clients takes no arguments");
    if (!ctx.dlg.IsCommandEnabled(cmd::kClients)) return UsageError("clients needs a connection");
    ctx.dlg.OnCommand(cmd::kClients);
    // The analysis stops before it runs only at its connection check.
    if (ctx.dlg.LastAnalysisCommand() != cmd::kClients) return kExitCannotRun;
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
