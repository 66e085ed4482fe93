// object ID and internal-errors: the ObjectID command in expert mode, with the
// ID submitted as typed, or the internal error scan.
#include "cli/CliCommands.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/Texts.h"

namespace kestrane::cli {
namespace {

// The ObjectID command's list: the single object analysis' columns, whichever
// of the two runs.
const std::vector<std::string>& ObjectIdTitles() { return analyses::kObjectIdInfo.normalTitles; }

// The list of a command that stopped before its analysis: the titles, no rows.
int StoppedAtMessage(CliContext& ctx) {
    ctx.list.DeleteAllRows();
    ctx.list.DeleteAllColumns();
    for (const std::string& title : ObjectIdTitles()) ctx.list.AddColumn(title, 0);
    ctx.session.Script().Clear();
    PrintResultList(ctx);
    return kExitCannotRun;
}

}  // namespace

int RunObject(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("object needs exactly one ID");
    const std::string id = ctx.args.commandArgs[0];
    // Submit is disabled while the edit is empty: an empty ID cannot be submitted.
    if (id.empty()) return UsageError("object needs a non-empty ID");
    UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("object ID needs a connection");

    // An ID that could not be looked up or that no object has stops the
    // command at its message, with the list's titles and no rows.
    VersionedObject object;
    Notices notices;
    const ObjectIdOutcome outcome = ctx.session.LookUpObject(id, object, notices);
    ctx.reporter.Show(notices);
    if (outcome != ObjectIdOutcome::Accepted) return StoppedAtMessage(ctx);
    ctx.historyAnalysis = "object:" + object.id;
    RunMainAnalysis(
        ctx, analyses::kObjectIdInfo, ObjectIdTitles(),
        [&object](analyses::AnalysisContext& context) {
            return analyses::AnalyzeSingleObject(context, object);
        },
        texts::ObjectIdSubject(object.id));
    return RunEndStatus(ctx);
}

int RunInternalErrors(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("internal-errors takes no arguments");
    UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("object ID needs a connection");
    ctx.printOnly = true;
    ctx.historyAnalysis = "internal-errors";
    RunMainAnalysis(ctx, analyses::kInternalErrorsInfo, ObjectIdTitles(), analyses::ScanInternalErrors,
                    texts::kInternalErrorSubject);
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
