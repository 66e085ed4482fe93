#include "analyses/ClientAnalysis.h"
#include "cli/CliCommands.h"
#include "services/Texts.h"

namespace kestrane::cli {

// clients: the Clients analysis, in the mode and filter the view options chose.
int RunClients(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("clients takes no arguments");
    if (!ctx.session.Connected()) return UsageError("clients needs a connection");
    ctx.printOnly = true;
    ctx.historyAnalysis = "clients";
    RunMainAnalysis(ctx, analyses::kClientsInfo, analyses::AnalyzeClients, texts::kClientsSubject);
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
