// delegated ROLE_ID: the Delegated Administrator dialog with the role's row
// clicked in the role list and Analyze pressed, in expert mode.
#include "app/DelegatedRoleDlg.h"
#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunDelegated(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("delegated needs exactly one ROLE_ID");
    const std::string roleId = ctx.args.commandArgs[0];
    if (!ctx.dlg.ExpertMode()) ctx.dlg.OnCommand(cmd::kExpertMode);
    if (!ctx.dlg.IsCommandEnabled(cmd::kDelegatedAdministrator))
        return UsageError("delegated needs a connection");

    bool listed = false;
    ctx.view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        const CReportList& roles = dialog.RoleList();
        for (int row = 0; row < roles.RowCount(); ++row) {
            if (roles.Text(row, 0) != roleId) continue;
            listed = true;
            dialog.OnRoleListClick({row});
            dialog.Analyze();
            break;
        }
        // Left without a choice, the dialog is cancelled.
    };
    ctx.dlg.OnCommand(cmd::kDelegatedAdministrator);
    ctx.view.delegatedRoleDialog = nullptr;
    if (!listed) return UsageError("role " + roleId + " is not in the role list");
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
