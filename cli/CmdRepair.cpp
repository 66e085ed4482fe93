// repair FILE: the Repair button with the script pane holding FILE's bytes.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunRepair(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 1) return UsageError("repair needs exactly one FILE");
    const std::string& path = ctx.args.commandArgs[0];
    std::ifstream file(path, std::ios::binary);
    if (!file) return UsageError("cannot read " + path);
    std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return UsageError("cannot read " + path);

    // The script stands in the pane as if an analysis had generated it.
    ctx.dlg.SetRepairScript(script);
    ctx.dlg.PushPanes();
    const std::size_t before = ctx.view.messages.size();
    ctx.dlg.OnRepair();
    const auto shown = ctx.view.messages.begin() + static_cast<std::ptrdiff_t>(before);
    const auto said = [&](const char* text) {
        return std::find(shown, ctx.view.messages.end(), text) != ctx.view.messages.end();
    };
    // The list Repair's Refresh left (nothing without an earlier analysis).
    PrintResultList(ctx);
    if (said("Fix DB Successfully!")) return kExitOk;
    if (said("Fix DB Failed!")) return kExitErrorRows;
    return kExitCannotRun;
}

}  // namespace kestrane::cli
