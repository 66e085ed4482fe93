#include "analyses/CategoryProtocolAnalysis.h"
#include "cli/CliCommands.h"
#include "services/Texts.h"

namespace kestrane::cli {

// categories-protocols: the Category/Protocol analysis. The window offers it in
// expert mode only, so the command switches to expert mode first.
int RunCategoriesProtocols(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("categories-protocols takes no arguments");
    UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("categories-protocols needs a connection");
    ctx.printOnly = true;
    ctx.historyAnalysis = "categories-protocols";
    RunMainAnalysis(ctx, analyses::kCategoriesProtocolsInfo, analyses::AnalyzeCategoriesProtocols,
                    texts::kCategoriesProtocolsSubject);
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
