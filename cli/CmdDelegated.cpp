// delegated ROLE_ID: the Delegated Administrator dialog's Analyze for the role
// with that ID in the role list, in expert mode.
#include "analyses/DelegatedWalk.h"
#include "cli/CliCommands.h"
#include "services/Roles.h"
#include "services/Texts.h"

namespace kestrane::cli {

// Finds the role by exact ID match among those read from the database, then gives its ID to the
// analysis and its name to the subject text. The argument count is checked before expert mode is
// set, and the connection before anything is cleared or read.
int RunDelegated(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("delegated needs exactly one ROLE_ID");
    const std::string roleId = ctx.args.commandArgs[0];
    UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("delegated needs a connection");

    // Emptied before the lookup, so an unknown ID leaves no rows or script from an earlier run.
    ctx.list.DeleteAllRows();
    ctx.list.DeleteAllColumns();
    ctx.session.Script().Clear();
    std::vector<DelegatedRole> roles;
    if (!ReadDelegatedRoles(ctx.session.Db(), roles)) {
        Notices notices;
        (void)ctx.session.CheckConnectionLost(notices);
        ctx.reporter.Show(notices);
    }
    // Points into roles, which must stay unchanged until the name is read below.
    const DelegatedRole* role = nullptr;
    for (const DelegatedRole& candidate : roles) {
        if (candidate.objectId == roleId) role = &candidate;
    }
    if (role == nullptr) return UsageError("role " + roleId + " is not in the role list");
    ctx.historyAnalysis = "delegated:" + roleId;
    RunMainAnalysis(
        ctx, analyses::kDelegatedInfo,
        [&roleId](analyses::AnalysisContext& context) {
            return analyses::AnalyzeDelegatedRole(context, roleId);
        },
        texts::DelegatedSubject(role->name));
    return RunEndStatus(ctx);
}

}  // namespace kestrane::cli
