// repair FILE: the Repair button with the script pane holding FILE's bytes.
#include "app/WholeFile.h"
#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunRepair(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("repair needs exactly one FILE");
    const std::string& path = ctx.args.commandArgs[0];
    std::string script;
    std::string why;
    if (!ReadWholeFile(path, script, why)) return UsageError("cannot read " + path + ": " + why);

    // The script stands in the pane as if an analysis had generated it.
    ctx.dlg.SetRepairScript(script);
    ctx.dlg.PushPanes();
    const RepairOutcome outcome = ctx.dlg.Repair();
    // The list Repair's Refresh left (nothing without an earlier analysis).
    PrintResultList(ctx);
    switch (outcome) {
        case RepairOutcome::Committed:
        case RepairOutcome::CommittedLogFailed:  // the database holds the repair; the message said the rest
            return kExitOk;
        case RepairOutcome::Failed:
            return kExitErrorRows;
        case RepairOutcome::NotConnected:
        case RepairOutcome::NothingToFix:
        case RepairOutcome::Refused:
            return kExitCannotRun;
    }
    return kExitCannotRun;
}

}  // namespace kestrane::cli
