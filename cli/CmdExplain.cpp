// explain ANALYSIS OBJECT_ID: why the object's row of the analysis has its
// verdict, as text or (--format json) as one JSON object. Read-only: nothing
// is logged and no list is printed.
#include <cstdio>

#include "cli/CliCommands.h"
#include "services/ExplanationJson.h"

namespace kestrane::cli {

int RunExplain(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 2) return UsageError("explain needs an analysis and an object ID");
    analyses::Explained analysis = analyses::Explained::Clients;
    const std::string& name = ctx.args.commandArgs[0];
    if (!analyses::ExplainedFromName(name, analysis)) {
        return UsageError("explain takes clients, categories-protocols, filters or internal-errors, not \"" +
                          name + "\"");
    }
    if (!ctx.session.Connected()) return UsageError("explain needs a connection");
    const std::string& id = ctx.args.commandArgs[1];
    const std::optional<analyses::Explanation> explanation = ctx.session.Explain(analysis, id);
    if (!explanation) {
        std::fprintf(stderr, "kestrane-cli: %s has no row %s to explain\n", name.c_str(), id.c_str());
        return kExitCannotRun;
    }
    const std::string out = ctx.args.format == ListFormat::Json ? ExplanationJson(*explanation) + "\n"
                                                                : analyses::ExplanationText(*explanation);
    StdOut().Write(out);
    return explanation->status == kErrorStatus ? kExitErrorRows : kExitOk;
}

}  // namespace kestrane::cli
