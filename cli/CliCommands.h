// The commands of kestrane-cli. Each command is one function in its own file
// cli/Cmd<Name>.cpp; the frame (main.cpp) has already set the view options,
// written "Kestrane start up" and connected when the function is called, and
// after it returns it writes --script FILE and "Kestrane closed".
//
// How a command is written:
// - Run the very handler the window runs, through the command table, so the
//   enabling rule applies exactly as in the window:
//       ctx.dlg.OnCommand(cmd::kClients);
//   Expert-only commands (categories-protocols, object, internal-errors,
//   delegated) switch to expert mode first when it is off:
//       if (!ctx.dlg.ExpertMode()) ctx.dlg.OnCommand(cmd::kExpertMode);
//   A dialog the command opens is answered through the view's script
//   callbacks (ctx.view.objectIdDialog = [&](CObjectIDDlg& d) { ... };) set
//   before the command runs.
// - Check the command's arguments (ctx.args.commandArgs) first; a bad one is
//   UsageError("...") (exit 2).
// - Decide from the outcome values the window logic keeps (LastRunEnd(),
//   LastObjectIdOutcome(), a dialog's LastOutcome()), never from message texts.
// - Print the list the command leaves, also when it stopped at a message, and
//   return its status: RunEndStatus(ctx) does both for the main result list;
//   PrintResultList(ctx) and PrintList(ctx, ...) print in the --format chosen.
// Message boxes go to stderr by themselves (CCliView); never print them again.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ListExport.h"
#include "app/ReportList.h"
#include "cli/CliView.h"

namespace kestrane::cli {

// Exit statuses of kestrane-cli.
inline constexpr int kExitOk = 0;             // ran; no shown row is "Error"
inline constexpr int kExitErrorRows = 1;      // ran; at least one shown row is "Error"
inline constexpr int kExitCannotRun = 2;      // bad usage, no connection, or stopped at a message
inline constexpr int kExitInterrupted = 130;  // Ctrl-C cancelled the run

// The parsed command line.
struct CliArgs {
    // Connection options: the program's fixed local-host values by default.
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname = "vxpolicy";
    std::string username = "postgres";
    // View options.
    bool expert = false;
    bool errorsOnly = false;
    bool exact = false;
    std::optional<std::string> scriptFile;
    // Output: --format tsv|csv|json.
    ListFormat format = ListFormat::Tsv;
    // --help: print the usage and nothing else.
    bool help = false;
    // The command and its arguments, in the order given, options taken out.
    std::string command;
    std::vector<std::string> commandArgs;
    // Options of restore-categories: --generate-script, --set SET_ID.
    bool generateScript = false;
    // Options of repair: --preview, --commit-if-better, --against ANALYSIS.
    bool preview = false;
    bool commitIfBetter = false;
    std::string against;
    std::optional<std::string> setId;
};

struct CliContext {
    CKestraneDlg& dlg;
    CCliView& view;
    const CliArgs& args;
};

using CliCommand = int (*)(CliContext&);

// One function per command; each returns the exit status.
int RunClients(CliContext& ctx);              // clients
int RunCategoriesProtocols(CliContext& ctx);  // categories-protocols
int RunFilters(CliContext& ctx);              // filters
int RunObject(CliContext& ctx);               // object ID
int RunInternalErrors(CliContext& ctx);       // internal-errors
int RunDelegated(CliContext& ctx);            // delegated ROLE_ID
int RunSetCategories(CliContext& ctx);        // set-categories SET_ID
int RunRestoreCategories(
    CliContext& ctx);            // restore-categories [--generate-script] --set SET_ID CATEGORY_ID...
int RunRepair(CliContext& ctx);  // repair [--preview | --commit-if-better] [--against ANALYSIS] FILE

// The command of a name, or nullptr.
CliCommand FindCliCommand(const std::string& name);

// ---- Output helpers (cli/CliOutput.cpp) --------------------------------------
// A cell or message with backslash, TAB, LF and CR written \\ \t \n \r.
std::string EscapeCell(const std::string& text);
// The list top to bottom in `format` (tab-separated: the column titles, then
// one line per row, cells separated by one TAB). Prints nothing for a list
// without columns.
void PrintReportList(const CReportList& list, std::FILE* out = stdout, ListFormat format = ListFormat::Tsv,
                     const ListExportInfo& info = {});
// Prints `list` in the --format chosen, with `info` for JSON.
void PrintList(CliContext& ctx, const CReportList& list, const ListExportInfo& info);
// Prints the main result list in the --format chosen.
void PrintResultList(CliContext& ctx);
// 1 when a shown row has the status "Error", else 0.
int ListExitStatus(const CReportList& list);
// Prints the main result list and gives the exit status of the run that
// filled it: its rows' status when it completed, 130 when it was cancelled,
// 2 when the connection was lost or the object list could not be read.
int RunEndStatus(CliContext& ctx);
// Prints "kestrane-cli: <text>" on stderr and returns 2.
int UsageError(const std::string& text);

}  // namespace kestrane::cli
