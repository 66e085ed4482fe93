// The commands of kestrane-cli. Each command is one function in its own file
// cli/Cmd<Name>.cpp that owns its arguments, calls the session and prints what
// it returns; the frame (CliMain.cpp) has already set the view options,
// written "Kestrane start up" and connected when the function is called, and
// after it returns it writes --script FILE and "Kestrane closed".
//
// How a command is written:
// - Check the command's arguments (ctx.args.commandArgs) first; a bad one is
//   UsageError("...") (exit 2).
// - Run analyses of the main list with RunMainAnalysis, which leaves the list
//   in ctx.list as the window would show it, and their end in ctx.lastRunEnd;
//   other runs with ctx.session.Run(..., ctx.Watch(info)).
// - Decide from the outcome values the session returns, never from message
//   texts; show its notices with ctx.reporter.Show(...).
// - Print the list the command leaves, also when it stopped at a message, and
//   return its status: RunEndStatus(ctx) does both for the main list;
//   PrintResultList(ctx) and PrintList(ctx, ...) print in the --format chosen.
// - Write stdout only through StdOut() (cli/CheckedOutput.h): the frame
//   reports a write that failed and gives the status for it.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "cli/CheckedOutput.h"
#include "cli/CliReporter.h"
#include "cli/ListSpool.h"
#include "services/CheckConfig.h"
#include "services/CheckReport.h"
#include "services/History.h"
#include "services/ListExport.h"
#include "services/PolicyServer.h"
#include "services/ReportList.h"
#include "services/Session.h"

namespace kestrane::cli {

// Exit statuses of kestrane-cli.
inline constexpr int kExitOk = 0;         // ran; no shown row is "Error"
inline constexpr int kExitErrorRows = 1;  // ran; at least one shown row is "Error"
inline constexpr int kExitCannotRun = 2;  // bad usage, no connection, or stopped at a message
// repair: the script ended its own transaction, so part of it may have taken effect.
inline constexpr int kExitScriptEndedTransaction = 4;
inline constexpr int kExitInterrupted = 130;  // a signal cancelled the run (the frame: 128 + its number)

// The parsed command line.
struct CliArgs {
    // Connection options: the program's fixed local-host values by default.
    std::string host = "localhost";
    std::string port = kPolicyPort;
    std::string dbname = kPolicyDatabase;
    std::string username = "postgres";
    // --sslmode and --sslrootcert; without them the library's own default
    // and its PGSSLMODE and PGSSLROOTCERT apply.
    std::string sslMode;
    std::string sslRootCert;
    // --service NAME: the entry of the client library's service file gives
    // the connection; the first of --host, --port, --dbname and --username
    // given beside it, which it refuses.
    std::string service;
    std::string addressOption;
    // --verbose: a line on stderr says what the connection is and whether it
    // is encrypted.
    bool verbose = false;
    // View options.
    bool expert = false;
    bool errorsOnly = false;
    bool exact = false;
    // --deep, --no-deep: whether the rows behind each balance are checked
    // too; unset: only check does (DeepRun).
    std::optional<bool> deep;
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
    // --lock-timeout SECONDS of repair and restore-categories.
    std::optional<int> lockTimeout;
    // Options of check: --delegated, --fail-level errors|new, --format
    // nagios, --report FILE.html, --redact, --prometheus FILE.prom.
    bool delegated = false;
    FailLevel failLevel = FailLevel::Errors;
    bool nagios = false;
    std::optional<std::string> reportFile;
    bool redact = false;
    std::optional<std::string> prometheusFile;
    // --only A,B, --warning N, --critical N, --timeout SECONDS and --config
    // FILE of check; a setting the command line leaves out comes from the
    // configuration file.
    std::optional<std::vector<std::string>> only;
    std::optional<long long> warning;
    std::optional<long long> critical;
    std::optional<int> timeout;
    std::optional<std::string> configFile;
    // --keep-runs N: how many runs of each analysis the history keeps.
    std::optional<int> keepRuns;
    // --reason TEXT of accept.
    std::optional<std::string> reason;

    // Every field equal: the same command line.
    bool operator==(const CliArgs&) const = default;
};

struct CliContext {
    CliContext(Session& s, CliReporter& r, const CliArgs& a) : session(s), reporter(r), args(a) {}

    Session& session;
    CliReporter& reporter;
    const CliArgs& args;
    // Called on each poll of a run (the frame cancels the run there on Ctrl-C).
    std::function<void()> onPoll;
    // The main list as the window would show it after the last analysis of
    // the main list, what it says about itself, and how that run ended.
    CReportList list;
    ListExportInfo listInfo;
    // Set by a command that keeps the main list only to print it: its rows
    // then go to `spool` as they arrive, not into `list`, and the session
    // keeps no findings for a preview.
    bool printOnly = false;
    std::unique_ptr<ListSpool> spool;
    analyses::RunEnd lastRunEnd = analyses::RunEnd::Complete;
    // For each row of the main list, in adding order, its finding among the
    // session's last findings (its explanation is that finding's).
    std::vector<std::size_t> listFindings;
    // check: the settings of the command line over those of the
    // configuration file, and the exclusions of the file.
    CheckSettings check;
    // check --timeout: the moment the check ends as timed out, and whether it did.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timedOut = false;
    // The name the history keeps the next main-list run under ("clients",
    // "delegated:<role ID>"); empty: the run is not kept.
    std::string historyAnalysis;

    // Progress on the reporter's line, and Ctrl-C, while a run (named
    // `name` in its progress text) goes on.
    RunWatch Watch(const std::string& name);
    // The command changed the database (a commit, a restored category): Ctrl-C
    // no longer makes its exit status 130.
    bool tookEffect = false;
};

using CliCommand = int (*)(CliContext&);

// One function per command; each returns the exit status.
int RunClients(CliContext& ctx);              // clients
int RunCategoriesProtocols(CliContext& ctx);  // categories-protocols
int RunFilters(CliContext& ctx);              // filters
int RunObject(CliContext& ctx);               // object ID
int RunInternalErrors(CliContext& ctx);       // internal-errors
int RunExplain(CliContext& ctx);              // explain ANALYSIS OBJECT_ID
int RunDelegated(CliContext& ctx);            // delegated ROLE_ID
int RunSetCategories(CliContext& ctx);        // set-categories SET_ID
int RunRestoreCategories(
    CliContext& ctx);              // restore-categories [--generate-script] --set SET_ID CATEGORY_ID...
int RunRepair(CliContext& ctx);    // repair [--preview | --commit-if-better] [--against ANALYSIS] FILE
int RunCheck(CliContext& ctx);     // check [--delegated] [--fail-level errors|new] [--report FILE] ...
int RunHistory(CliContext& ctx);   // history [ANALYSIS]
int RunAccept(CliContext& ctx);    // accept ANALYSIS OBJECTID --reason TEXT
int RunUnaccept(CliContext& ctx);  // unaccept ANALYSIS OBJECTID

// The command of a name, or nullptr.
CliCommand FindCliCommand(const std::string& name);

// ---- Output helpers (cli/CliOutput.cpp) --------------------------------------
// A cell or message with backslash, TAB, LF and CR written \\ \t \n \r.
std::string EscapeCell(const std::string& text);
// The list top to bottom in `format` (tab-separated: the column titles, then
// one line per row, cells separated by one TAB). Prints nothing for a list
// without columns.
void PrintReportList(const CReportList& list, CheckedOutput& out = StdOut(),
                     ListFormat format = ListFormat::Tsv, const ListExportInfo& info = {});
// Prints `list` in the --format chosen, with `info` for JSON.
void PrintList(CliContext& ctx, const CReportList& list, const ListExportInfo& info);
// Prints the main result list in the --format chosen.
void PrintResultList(CliContext& ctx);
// Runs an analysis of the main list as the window's analysis commands do: the
// list gets `titles` and the rows the filter shows (under ctx.printOnly the
// spool gets them, when a temporary file can be made), the repair script the
// inserts, and the run is closed as `subject` (its log line, its messages).
analyses::RunEnd RunMainAnalysis(CliContext& ctx, const analyses::AnalysisInfo& info,
                                 const std::vector<std::string>& titles, const AnalysisFunction& analysis,
                                 const std::string& subject);
// The same with the analysis's own columns in the current mode.
analyses::RunEnd RunMainAnalysis(CliContext& ctx, const analyses::AnalysisInfo& info,
                                 const AnalysisFunction& analysis, const std::string& subject);
// The filter analysis (restore-categories runs it again after a restore).
analyses::RunEnd RunFilterAnalysis(CliContext& ctx);
// Sets expert mode (the expert-only commands need it).
inline void UseExpertMode(CliContext& ctx) { ctx.session.Options().expert = true; }
// 1 when a shown row has the status "Error", else 0.
int ListExitStatus(const CReportList& list);
// Prints the main result list (from the spool when the rows went there) and
// gives the exit status of the run that filled it: its rows' status when it
// completed, 130 when it was cancelled, 2 when the connection was lost or the
// object list could not be read (or the spool could not be read back).
int RunEndStatus(CliContext& ctx);
// Opens the history file (History::DefaultPath()) with the --keep-runs
// chosen; its one message, if any, goes to the reporter. False when no
// history can be used.
bool OpenHistory(CliContext& ctx, History& history);
// Prints "kestrane-cli: <text>" on stderr and returns 2.
int UsageError(const std::string& text);

}  // namespace kestrane::cli
