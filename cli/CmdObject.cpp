// object ID and internal-errors: the ObjectID command with its dialog answered,
// by submitting the ID as typed or by pressing "Internal Error".
#include <functional>

#include "app/ObjectIDDlg.h"
#include "cli/CliCommands.h"

namespace kestrane::cli {
namespace {

// Runs the ObjectID command in expert mode with `answer` as the dialog's
// script. An ID that could not be looked up or that no object has stops the
// command at its message, with the list's titles and no rows.
int RunObjectIdCommand(CliContext& ctx, std::function<void(CObjectIDDlg&)> answer) {
    if (!ctx.dlg.ExpertMode()) ctx.dlg.OnCommand(cmd::kExpertMode);
    if (!ctx.dlg.IsCommandEnabled(cmd::kObjectId)) return UsageError("object ID needs a connection");
    ctx.view.objectIdDialog = std::move(answer);
    ctx.dlg.OnCommand(cmd::kObjectId);
    ctx.view.objectIdDialog = nullptr;
    if (ctx.dlg.LastObjectIdOutcome() == ObjectIdOutcome::Analysed) return RunEndStatus(ctx);
    PrintResultList(ctx);
    return kExitCannotRun;
}

}  // namespace

int RunObject(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("object needs exactly one ID");
    const std::string id = ctx.args.commandArgs[0];
    // Submit is disabled while the edit is empty: an empty ID cannot be submitted.
    if (id.empty()) return UsageError("object needs a non-empty ID");
    return RunObjectIdCommand(ctx, [id](CObjectIDDlg& dialog) {
        dialog.OnEditChange(id);
        dialog.OnSubmit();
    });
}

int RunInternalErrors(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("internal-errors takes no arguments");
    return RunObjectIdCommand(ctx, [](CObjectIDDlg& dialog) { dialog.OnInternalError(); });
}

}  // namespace kestrane::cli
