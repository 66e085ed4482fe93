// object ID and internal-errors: the ObjectID command with its dialog answered,
// by submitting the ID as typed or by pressing "Internal Error".
#include <functional>

#include "cli/CliCommands.h"
#include "objectid/ObjectIDDlg.h"

namespace kestrane::cli {
namespace {

// Runs the ObjectID command in expert mode with `answer` as the dialog's
// script. A message box means the command stopped (no connection, an ID that
// could not be looked up or that no object has).
int RunObjectIdCommand(CliContext& ctx, std::function<void(CObjectIDDlg&)> answer) {
    if (!ctx.dlg.ExpertMode()) ctx.dlg.OnCommand(cmd::kExpertMode);
    if (!ctx.dlg.IsCommandEnabled(cmd::kObjectId)) return UsageError("object ID needs a connection");
    ctx.view.objectIdDialog = std::move(answer);
    const std::size_t before = ctx.view.messages.size();
    ctx.dlg.OnCommand(cmd::kObjectId);
    ctx.view.objectIdDialog = nullptr;
    if (ctx.view.messages.size() != before) return kExitCannotRun;
    PrintReportList(ctx.dlg.ResultList());
    return ListExitStatus(ctx.dlg.ResultList());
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
