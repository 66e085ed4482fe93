/*
 * Turns the words of a command line into one run of one command and an exit status. The words are
 * parsed through a table of options into a CliArgs; with that, the run opens the log, connects to
 * the database, calls the command's handler and settles the status, and the end of stdout may
 * still change it. Parsing is finished before the log or a connection is touched, so a bad command
 * line leaves no trace in either. The signal handler leaves its mark in g_signal, which is polled
 * while connecting and while the command works. Whether the database was changed is handed back
 * beside the status, because such a run keeps its own status over a signal or a failed write to
 * stdout.
 */
#include "cli/CliMain.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/CheckedOutput.h"
#include "db/Connection.h"
#include "services/AnalysisRunner.h"
#include "services/BuildInfo.h"
#include "services/CheckConfig.h"
#include "services/CheckOutput.h"
#include "services/Session.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane::cli {
namespace {

// Goes to stdout with status 0 for --help, and to stderr with status 2 after a bad command line.
// The ranges and option names in it are plain text, so a change to a row of kOptions or kCommands
// has to be repeated here by hand.
constexpr const char* kUsage =
    "usage: kestrane-cli [OPTION]... COMMAND [ARG]...\n"
    "\n"
    "Options may stand before and after the command; \"--\" ends the options.\n"
    "\n"
    "Connection options:\n"
    "  -h, --host HOST        default \"localhost\"\n"
    "  -p, --port PORT        1 to 65535, default \"6432\"\n"
    "  -d, --dbname NAME      default \"vxpolicy\"\n"
    "  -U, --username USER    default \"postgres\"\n"
    "  --service NAME         connect with the entry NAME of libpq's service file\n"
    "                         (PGSERVICEFILE, else ~/.pg_service.conf, then\n"
    "                         pg_service.conf in PGSYSCONFDIR): host, user, password,\n"
    "                         encryption and certificates come from it, port and\n"
    "                         database too unless it lacks them (then 6432 and\n"
    "                         \"vxpolicy\"); not with -h, -p, -d or -U\n"
    "  --sslmode MODE         libpq's sslmode: disable, allow, prefer, require,\n"
    "                         verify-ca or verify-full (default: libpq's, PGSSLMODE)\n"
    "  --sslrootcert FILE     the certificate authorities that vouch for the server\n"
    "                         (default: libpq's, PGSSLROOTCERT)\n"
    "  The password comes from libpq's own sources (PGPASSWORD, the password file).\n"
    "  --verbose              say on stderr what the connection is and whether it is\n"
    "                         encrypted (\"TLS 1.3\", \"not encrypted\"); after a failed\n"
    "                         connect, what was tried\n"
    "\n"
    "View options:\n"
    "  --expert               expert column set\n"
    "  --errors-only          the \"Error Entries Only\" filter\n"
    "  --exact                read with the exact statements, one object at a time\n"
    "                         (default: one consistent bulk read)\n"
    "  --deep                 beyond the counts: a category, protocol or set is also\n"
    "                         \"Error\" when a reference row its referrers imply is\n"
    "                         missing, a stored row is explained by none, or a row's\n"
    "                         \"Count\" is not the one implied (check: the default)\n"
    "  --no-deep              the counts alone (the default but for check)\n"
    "  --script FILE          after a command that ran (exit status 0 or 1), write the\n"
    "                         repair script to FILE\n"
    "  --format FORMAT        the list as tsv (default), csv (RFC 4180) or json;\n"
    "                         check: text (tsv, the default), json or nagios\n"
    "  --keep-runs N          the history keeps the last N runs of each analysis on\n"
    "                         each database (default 100)\n"
    "  --help                 this text\n"
    "  --version              the program's version\n"
    "\n"
    "Commands:\n"
    "  clients\n"
    "  categories-protocols\n"
    "  filters\n"
    "  object ID\n"
    "  internal-errors\n"
    "  explain ANALYSIS OBJECT_ID\n"
    "                         why the object's row has its verdict: the expected and the\n"
    "                         stored references, the repair and a query to see them (text;\n"
    "                         --format json: structured). ANALYSIS: clients,\n"
    "                         categories-protocols, filters or internal-errors\n"
    "  delegated ROLE_ID\n"
    "  set-categories SET_ID\n"
    "  restore-categories [--generate-script] [--lock-timeout SECONDS] --set SET_ID CATEGORY_ID...\n"
    "  repair [--lock-timeout SECONDS] FILE\n"
    "                         --lock-timeout: a statement that waits longer for a lock\n"
    "                         fails, and the repair with it (default: wait)\n"
    "  check [--delegated] [--fail-level errors|new] [--report FILE.html [--redact]]\n"
    "        [--prometheus FILE.prom] [--only ANALYSIS[,ANALYSIS...]] [--warning N]\n"
    "        [--critical N] [--timeout SECONDS] [--config FILE]\n"
    "                         Clients, Category/Protocol, Filters and the internal error\n"
    "                         scan (--delegated: and every delegated role) from one\n"
    "                         snapshot, compared with the previous check: one summary\n"
    "                         line per analysis, then the error rows\n"
    "                         --only: these analyses alone (clients,\n"
    "                         categories-protocols, filters, internal-errors, delegated)\n"
    "                         --warning, --critical: WARNING or CRITICAL when the errors\n"
    "                         --fail-level counts are more than N; the Nagios state and\n"
    "                         the exit status follow them, the perfdata carry them\n"
    "                         --timeout: the whole check, connection included, ends\n"
    "                         after SECONDS as UNKNOWN (\"timed out after N s\"), and\n"
    "                         nothing of it is recorded\n"
    "                         --config: the settings file, INI: [check] with only,\n"
    "                         warning, critical, timeout; [exclude ANALYSIS] with lines\n"
    "                         OBJECTID = reason (counted apart, as accepted ones are).\n"
    "                         Default: $XDG_CONFIG_HOME/kestrane/check.conf, else\n"
    "                         /etc/kestrane/check.conf. The command line wins over it.\n"
    "  history [ANALYSIS]     the runs kept in the history of this database\n"
    "  accept ANALYSIS OBJECTID --reason TEXT\n"
    "  unaccept ANALYSIS OBJECTID\n"
    "                         ANALYSIS: clients, categories-protocols, filters,\n"
    "                         internal-errors, delegated:ROLE_ID or object:ID\n"
    "  repair --preview --against ANALYSIS FILE\n"
    "  repair --commit-if-better --against ANALYSIS FILE\n"
    "                         ANALYSIS: clients, categories-protocols or filters; prints\n"
    "                         what the script fixes and breaks, then rolls back (--preview:\n"
    "                         exit 0 when it fixes an error and breaks nothing, else 1) or\n"
    "                         commits exactly then (--commit-if-better: 0 committed, 1 not)\n"
    "\n"
    "Exit status: 0 no shown row is \"Error\" (repair: committed), 1 some row is \"Error\"\n"
    "(repair: failed, nothing of it took effect; restore-categories: some categories\n"
    "were restored, then one failed, as the message says), 2 the command could not run\n"
    "(repair: nothing to fix, or a script refused before anything was sent; an\n"
    "analysis: its object list could not be read, the server refused statements its\n"
    "rows depended on (one stderr line per reason), or the connection was lost) or its\n"
    "output could not be written (a full disk; a command that changed the database\n"
    "says so and keeps its status), 4 repair: the script ended its own transaction, so\n"
    "part of it may have taken effect, 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP cancelled it\n"
    "before anything took effect. A signal after the COMMIT was sent waits for the\n"
    "server's answer, which is logged and gives the status (a committed repair: 0);\n"
    "a second signal ends the program at once, but not once a COMMIT was sent. A\n"
    "reader that went away ends the output quietly. The list the command leaves is\n"
    "printed in every case; --script is written only when the command ran to its end\n"
    "(status 0 or 1). check: 0 no unaccepted error (--fail-level new: no new one), 1\n"
    "there is one, 2 it could not run or timed out, 130 cancelled; with --format\n"
    "nagios 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. With --warning or --critical\n"
    "only they decide: above one of them 1 (nagios: 1 WARNING, 2 CRITICAL), else 0.\n"
    "The history lies in $XDG_DATA_HOME/kestrane/history.sqlite3.\n";

// Ties the word typed on the command line to the function that runs it.
struct CommandName {
    const char* name;
    CliCommand run;
};

// ParseCliArgs asks this table whether a word is a command, and RunConnected fetches the handler
// from it. The names must stay equal to the ones in the command column of kOptions and to the
// literal "check" that the code below compares with.
constexpr CommandName kCommands[] = {
    {"clients", &RunClients},
    {"categories-protocols", &RunCategoriesProtocols},
    {"filters", &RunFilters},
    {"object", &RunObject},
    {"internal-errors", &RunInternalErrors},
    {"explain", &RunExplain},
    {"delegated", &RunDelegated},
    {"set-categories", &RunSetCategories},
    {"restore-categories", &RunRestoreCategories},
    {"repair", &RunRepair},
    {"check", &RunCheck},
    {"history", &RunHistory},
    {"accept", &RunAccept},
    {"unaccept", &RunUnaccept},
};

// The first of SIGINT (Ctrl-C), SIGTERM and SIGHUP that came, 0 for none.
volatile std::sig_atomic_t g_signal = 0;

// Ctrl-C, a service manager's SIGTERM and a closed terminal's SIGHUP: the run
// in progress is cancelled at the next poll, and the program ends with
// 128 + the signal's number unless the command changed the database. A
// second signal ends the program at once, but not once a COMMIT was sent:
// the program then waits for the server's answer, logs it and exits with the
// status it gives, as it does after one signal.
extern "C" void OnStopSignal(int signal) {
    // Only the first signal is stored, and nothing sets g_signal back to 0, so a cancelled run
    // reports the signal that cancelled it.
    if (g_signal == 0) {
        g_signal = signal;
        return;
    }
    // _exit ends the process without destructors or flushing stdio, neither of which may run
    // inside a signal handler; the closing log line is therefore not written. The number is that
    // of the second signal: SIGTERM followed by Ctrl-C gives 128 + 2 = 130 here, not 143.
    if (!AnalysisRunner::CommitSent()) _exit(128 + signal);
}

// RunConnected calls this before it writes the first log line and connects. Until then the three
// signals keep the action the process started with.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // No further signal is held back while the handler runs; the system itself holds back the one
    // being handled, because SA_NODEFER is not set.
    sigemptyset(&action.sa_mask);
    // A write to stdout that the signal interrupts goes on instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Once true it stays true for the rest of the process. Both the connection attempt and the
// command's poll ask it.
bool Stopped() { return g_signal != 0; }

// The status of a command that a signal cancelled: 130 for Ctrl-C, 143 for
// SIGTERM, 129 for SIGHUP, as a shell reports a program the signal ended.
int StoppedStatus() { return 128 + g_signal; }

// The end of stdout: what is left in its buffer is written. A write or flush
// that failed says so on stderr and makes the status 2, unless the command
// changed the database (its status tells what the database holds) or the
// reader of the pipe went away (nobody wants the rest).
int EndOutput(int status, bool tookEffect) {
    CheckedOutput& out = StdOut();
    // The flush has to come first: it brings a failure of buffered output to light, and only after
    // a failure does it matter whether the reader went away.
    if (out.Flush() || out.ReaderGone()) return status;
    std::fprintf(stderr, "kestrane-cli: %s\n", out.FailureText().c_str());
    // On a full disk a committed repair with status 0 still exits with 0 after the message, while
    // a list that ended with 1 exits with 2, since its reader did not get all of it.
    return tookEffect ? status : kExitCannotRun;
}

}  // namespace

// Compares whole names, case included, and gives nullptr for an unknown one. ParseCliArgs turns
// that into an error, which is why RunConnected can call the result without testing it.
CliCommand FindCliCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name) return command.run;
    }
    return nullptr;
}

namespace {

// An option of the command line. An option of one command only names it.
struct OptionSpec {
    const char* shortName;  // "-h", or nullptr
    // Must be set in each row: FindOption reads it without a test for nullptr.
    const char* longName;   // "--host"
    // Decides whether ParseCliArgs looks for a value in the next word, so `take` of such an option
    // is not called without one.
    bool takesValue;
    // nullptr: an option of every command; else the commands it belongs to,
    // separated by blanks.
    const char* command;
    // Takes the option (with its value); false with `error` set for a bad value.
    bool (*take)(CliArgs& args, const std::string& value, std::string& error);
};

// The string options share this body through a pointer to the member. The result is always true so
// that a row's lambda can return it directly. An option given twice keeps its last value.
bool SetValue(std::string CliArgs::*member, CliArgs& args, const std::string& value) {
    args.*member = value;
    return true;
}

// An option that says where the server is: --service stands alone.
bool SetAddressValue(std::string CliArgs::*member, const char* option, CliArgs& args,
                     const std::string& value) {
    // Remembers the first address option for the error message only: "-p 7000 -h db" together with
    // --service is reported as a clash with --port. That the option was given counts, not its
    // value, so "--host localhost" clashes too although it names the default.
    if (args.addressOption.empty()) args.addressOption = option;
    return SetValue(member, args, value);
}

// FindOption searches the rows from top to bottom, and ParseCliArgs calls `take` as soon as a word
// is read, so later words override earlier ones. The lambdas capture nothing, which lets them
// become plain function pointers in a constexpr table. Those that return an assignment set the
// flag and report success in one expression.
constexpr OptionSpec kOptions[] = {
    {"-h", "--host", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string&) {
         return SetAddressValue(&CliArgs::host, "--host", a, v);
     }},
    {"-p", "--port", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         // What gets stored is the text ParsePort returns, not the word as typed.
         const std::optional<std::string> port = ParsePort(v);
         if (!port) {
             error = "--port takes a whole number from 1 to 65535, not \"" + v + "\"";
             return false;
         }
         return SetAddressValue(&CliArgs::port, "--port", a, *port);
     }},
    {"-d", "--dbname", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string&) {
         return SetAddressValue(&CliArgs::dbname, "--dbname", a, v);
     }},
    {"-U", "--username", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string&) {
         return SetAddressValue(&CliArgs::username, "--username", a, v);
     }},
    {nullptr, "--service", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         // An empty service means "no --service" both in ParseCliArgs and in RunConnected. Were
         // "--service=" accepted, the program would quietly connect to the default host instead.
         if (v.empty()) {
             error = "--service needs the name of a service";
             return false;
         }
         return SetValue(&CliArgs::service, a, v);
     }},
    {nullptr, "--sslmode", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         // Compared exactly, case included, so a misspelt or empty mode stops here with the list
         // of choices, before any connection is tried.
         constexpr std::string_view kModes[] = {"disable", "allow",     "prefer",
                                                "require", "verify-ca", "verify-full"};
         for (const std::string_view mode : kModes) {
             if (v == mode) return SetValue(&CliArgs::sslMode, a, v);
         }
         error =
             "--sslmode takes disable, allow, prefer, require, verify-ca or verify-full, not \"" + v + "\"";
         return false;
     }},
    {nullptr, "--sslrootcert", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         if (v.empty()) {
             error = "--sslrootcert needs a file name";
             return false;
         }
         return SetValue(&CliArgs::sslRootCert, a, v);
     }},
    {nullptr, "--verbose", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) { return a.verbose = true; }},
    {nullptr, "--expert", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) { return a.expert = true; }},
    {nullptr, "--errors-only", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) { return a.errorsOnly = true; }},
    {nullptr, "--exact", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) { return a.exact = true; }},
    {nullptr, "--deep", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) {
         // The member has three states: without --deep or --no-deep it stays unset, and
         // RunConnected then takes true for check and false for the other commands.
         a.deep = true;
         return true;
     }},
    {nullptr, "--no-deep", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) {
         // Stores false instead of clearing the member, as an unset one would let check fall back
         // to its default of true. "--deep --no-deep" ends as false.
         a.deep = false;
         return true;
     }},
    {nullptr, "--script", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         if (v.empty()) {
             error = "--script needs a file name";
             return false;
         }
         a.scriptFile = v;
         return true;
     }},
    {nullptr, "--format", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         // A flag of its own beside the list format. Whether the command is check cannot be asked
         // here, since the command may be a later word; ParseCliArgs asks after the last one.
         if (v == "nagios") {
             a.nagios = true;
             return true;
         }
         // "text" is a second name for tsv and is accepted with any command. The view refers to a
         // literal or to v, and both outlive the call.
         const std::optional<ListFormat> format = ParseListFormat(v == "text" ? std::string_view("tsv") : v);
         if (!format) {
             error = "--format takes tsv, csv, json or (check) nagios, not \"" + v + "\"";
             return false;
         }
         a.format = *format;
         return true;
     }},
    {nullptr, "--help", false, nullptr,
     [](CliArgs& a, const std::string&, std::string&) { return a.help = true; }},
    {nullptr, "--preview", false, "repair",
     [](CliArgs& a, const std::string&, std::string&) { return a.preview = true; }},
    {nullptr, "--commit-if-better", false, "repair",
     [](CliArgs& a, const std::string&, std::string&) { return a.commitIfBetter = true; }},
    {nullptr, "--against", true, "repair",
     [](CliArgs& a, const std::string& v, std::string&) {
         a.against = v;
         return true;
     }},
    {nullptr, "--generate-script", false, "restore-categories",
     [](CliArgs& a, const std::string&, std::string&) { return a.generateScript = true; }},
    {nullptr, "--lock-timeout", true, "repair restore-categories",
     [](CliArgs& a, const std::string& v, std::string& error) {
         int seconds = 0;
         // All the tests are needed. "30s" parses as 30 but leaves `end` before the "s"; a number
         // too large for int, or an empty word, sets `failure`; "0" and "-5" parse fully and are
         // caught by the range. from_chars also refuses a leading blank or "+".
         const auto [end, failure] = std::from_chars(v.data(), v.data() + v.size(), seconds);
         if (failure != std::errc() || end != v.data() + v.size() || seconds < 1 || seconds > 86400) {
             error = "--lock-timeout takes a whole number of seconds from 1 to 86400, not \"" + v + "\"";
             return false;
         }
         a.lockTimeout = seconds;
         return true;
     }},
    {nullptr, "--delegated", false, "check",
     [](CliArgs& a, const std::string&, std::string&) { return a.delegated = true; }},
    {nullptr, "--redact", false, "check",
     [](CliArgs& a, const std::string&, std::string&) { return a.redact = true; }},
    {nullptr, "--fail-level", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         if (v != "errors" && v != "new") {
             error = "--fail-level takes errors or new, not \"" + v + "\"";
             return false;
         }
         // Only the two words tested above can arrive here, so whatever is not "new" is "errors".
         a.failLevel = v == "new" ? FailLevel::New : FailLevel::Errors;
         return true;
     }},
    {nullptr, "--report", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         if (v.empty()) {
             error = "--report needs a file name";
             return false;
         }
         a.reportFile = v;
         return true;
     }},
    {nullptr, "--prometheus", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         if (v.empty()) {
             error = "--prometheus needs a file name";
             return false;
         }
         a.prometheusFile = v;
         return true;
     }},
    {nullptr, "--only", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         // The list is collected in a local vector, so a list with a bad name leaves a.only
         // untouched. ParseOnlyList writes its reason into `error`, which then gets the option's
         // name in front.
         std::vector<std::string> names;
         if (!ParseOnlyList(v, names, error)) {
             error = "--only: " + error;
             return false;
         }
         // Gives a.only a value, and that alone makes ReadCheckSettings prefer it to the list in
         // the settings file.
         a.only = std::move(names);
         return true;
     }},
    {nullptr, "--warning", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         long long count = 0;
         if (!ParseThreshold(v, count)) {
             error = "--warning takes a whole number of errors from 0 to 1000000000, not \"" + v + "\"";
             return false;
         }
         a.warning = count;
         return true;
     }},
    {nullptr, "--critical", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         long long count = 0;
         if (!ParseThreshold(v, count)) {
             error = "--critical takes a whole number of errors from 0 to 1000000000, not \"" + v + "\"";
             return false;
         }
         a.critical = count;
         return true;
     }},
    {nullptr, "--timeout", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         int seconds = 0;
         if (!ParseTimeout(v, seconds)) {
             error = "--timeout takes a whole number of seconds from 1 to 86400, not \"" + v + "\"";
             return false;
         }
         a.timeout = seconds;
         return true;
     }},
    {nullptr, "--config", true, "check",
     [](CliArgs& a, const std::string& v, std::string& error) {
         // ReadCheckSettings takes an empty path as "there is no file". Without this test
         // "--config=" would run the check with no settings file at all, not even the default one,
         // and say nothing.
         if (v.empty()) {
             error = "--config needs a file name";
             return false;
         }
         a.configFile = v;
         return true;
     }},
    {nullptr, "--keep-runs", true, nullptr,
     [](CliArgs& a, const std::string& v, std::string& error) {
         int runs = 0;
         // Read like --lock-timeout: "100x" stops before the "x", 99999999999 does not fit an int,
         // and 0 falls to the range test.
         const auto [end, failure] = std::from_chars(v.data(), v.data() + v.size(), runs);
         if (failure != std::errc() || end != v.data() + v.size() || runs < 1 || runs > 100000) {
             error = "--keep-runs takes a whole number from 1 to 100000, not \"" + v + "\"";
             return false;
         }
         a.keepRuns = runs;
         return true;
     }},
    {nullptr, "--reason", true, "accept",
     [](CliArgs& a, const std::string& v, std::string&) {
         a.reason = v;
         return true;
     }},
    {nullptr, "--set", true, "restore-categories",
     [](CliArgs& a, const std::string& v, std::string&) {
         a.setId = v;
         return true;
     }},
};

// Looks for the command as a whole word in the option's list. The option must have a list, because
// a string_view cannot be made from nullptr; ParseCliArgs passes only options that have one.
bool BelongsTo(const OptionSpec& option, const std::string& command) {
    const std::string_view commands = option.command;
    // For "repair restore-categories" the first round compares the characters 0 to 5, and the next
    // starts at 7, after the blank. The last word ends at size(), which puts start at size() + 1
    // and ends the loop.
    for (std::size_t start = 0; start <= commands.size();) {
        std::size_t end = commands.find(' ', start);
        if (end == std::string_view::npos) end = commands.size();
        if (commands.substr(start, end - start) == command) return true;
        start = end + 1;
    }
    return false;
}

// The option `word` names, with its value when the word carries it
// ("--port=7000", "-p7000"); nullptr for no option.
const OptionSpec* FindOption(const std::string& word, std::optional<std::string>& attached) {
    // An unset value and an empty one differ for the caller: "--script=" attaches "", which the
    // option then refuses, while "--script" leaves this unset and makes the caller take the next
    // word.
    attached.reset();
    for (const OptionSpec& option : kOptions) {
        if (word == option.longName || (option.shortName != nullptr && word == option.shortName))
            return &option;
        // The "=" is part of the prefix, so a longer word that merely begins with an option's name
        // is no match. Shortened names are not accepted either: "--verb" is unknown.
        const std::string prefix = std::string(option.longName) + "=";
        if (word.starts_with(prefix)) {
            attached = word.substr(prefix.size());
            return &option;
        }
        // Only a short option with a value may have it attached, from the third character on:
        // "-p7000" gives "7000", and "-p=7000" gives "=7000" with the sign. A word that begins
        // with "--" cannot match, as its second character is a dash and not a letter.
        if (option.shortName != nullptr && option.takesValue && word.size() > 2 &&
            word.starts_with(option.shortName)) {
            attached = word.substr(2);
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// Fills args while it reads. After false, `error` says why and args may be half filled, so it must
// not be run. Checks that depend on the command wait until all words are read, because options may
// stand before it.
bool ParseCliArgs(const std::vector<std::string>& words, CliArgs& args, std::string& error) {
    // Options anywhere, as GNU tools take them: every word that is not an
    // option is an operand; the first operand is the command, the others are
    // its arguments; "--" makes every later word an operand.
    std::vector<std::string> operands;
    // Kept for the test at the end: in "--set 5 restore-categories 7" the option is read while the
    // command is still unknown.
    std::vector<const OptionSpec*> commandOptions;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and an empty word count as operands because of their length. A word such as
        // "-5" is taken for an option and refused as unknown unless "--" came before it.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> value;
        const OptionSpec* option = FindOption(word, value);
        if (option == nullptr) {
            error = "unknown option " + word;
            return false;
        }
        // Refuses "--verbose=yes" instead of dropping the "yes" unseen.
        if (!option->takesValue && value) {
            error = "option " + std::string(option->longName) + " takes no value";
            return false;
        }
        if (option->takesValue && !value) {
            // The next word is the value whatever it looks like: "--reason --help" stores "--help"
            // as the reason and shows no help. Moving i past it keeps the loop from reading it a
            // second time.
            if (i + 1 >= words.size()) {
                error = "option " + word + " needs a value";
                return false;
            }
            value = words[++i];
        }
        // An option without a value gets an empty string, which its lambda ignores.
        if (!option->take(args, value.value_or(""), error)) return false;
        if (option->command != nullptr) commandOptions.push_back(option);
    }
    // Comes before the tests for a command and for clashing options, so "--help" works alone. An
    // unknown option or a bad value among the words has already ended the parse, even beside
    // --help.
    if (args.help) return true;
    if (!args.service.empty() && !args.addressOption.empty()) {
        error = "--service gives the server, port, database and user: not with " + args.addressOption;
        return false;
    }
    if (operands.empty()) {
        error = "no command given";
        return false;
    }
    args.command = operands.front();
    // Asks only whether the command exists; RunConnected looks the function up again when it is
    // time to run it.
    if (FindCliCommand(args.command) == nullptr) {
        error = "unknown command " + args.command;
        return false;
    }
    // The first misplaced option in the order typed is the one reported: "history --redact" fails
    // with "option --redact belongs to check, not history".
    for (const OptionSpec* option : commandOptions) {
        if (!BelongsTo(*option, args.command)) {
            error = "option " + std::string(option->longName) + " belongs to " + option->command + ", not " +
                    args.command;
            return false;
        }
    }
    // The command column of kOptions cannot express this, because --format belongs to all commands
    // and only this one value of it to check.
    if (args.nagios && args.command != "check") {
        error = "--format nagios belongs to check, not " + args.command;
        return false;
    }
    // At least the command is among the operands here, so begin() + 1 is valid; the list may come
    // out empty. How many arguments there are is not tested here.
    args.commandArgs.assign(operands.begin() + 1, operands.end());
    return true;
}

namespace {

// "Kestrane start up" now, "Kestrane closed" whichever way the command ends,
// as the window's set-up and destruction write them.
class LoggedRun {
  public:
    // A constructor cannot return whether the line was written. RunConnected learns of a failure
    // from the message that Log leaves with the reporter.
    LoggedRun(Session& session, CliReporter& reporter) : m_session(session), m_reporter(reporter) {
        Log(texts::kStartUp);
    }
    ~LoggedRun() { Log(texts::kClosed); }
    LoggedRun(const LoggedRun&) = delete;
    LoggedRun& operator=(const LoggedRun&) = delete;

    // Shows whatever notices the write produced, also when it succeeded, and returns whether the
    // line reached the log.
    bool Log(const std::string& line) {
        Notices notices;
        const bool written = m_session.WriteLog(line, notices);
        m_reporter.Show(notices);
        return written;
    }

  private:
    // Neither is owned. Both must outlive this object, since its destructor still logs through
    // them; RunConnected declares them before it, so they are destroyed after it.
    Session& m_session;
    CliReporter& m_reporter;
};

}  // namespace

namespace {

// check: the settings of its configuration file (--config, else the first
// of the default places that exists), the command line's over them. False
// with `error` for a file that cannot be read or is malformed.
bool ReadCheckSettings(const CliArgs& args, CheckSettings& settings, std::string& error) {
    const std::string path = args.configFile ? *args.configFile : DefaultCheckConfigPath();
    // With an empty path there is nothing to load, which is no error; a path that is not empty
    // must load, or the check does not run.
    if (!path.empty() && !LoadCheckConfig(path, settings, error)) return false;
    // A value from the command line replaces the file's value whole and is not merged with it:
    // "--only clients" over a file that lists two analyses leaves clients alone. This has to
    // follow the load, which would otherwise overwrite it.
    if (args.only) settings.only = args.only;
    if (args.warning) settings.thresholds.warning = args.warning;
    if (args.critical) settings.thresholds.critical = args.critical;
    if (args.timeout) settings.timeout = args.timeout;
    return true;
}

// A check that cannot run says so on stderr and, as a Nagios plugin, on stdout.
int CheckCannotRun(const CliArgs& args, const std::string& why, const std::string& detail) {
    std::fprintf(stderr, "kestrane-cli: %s\n", why.c_str());
    if (!detail.empty()) std::fprintf(stderr, "kestrane-cli: server: %s\n", EscapeCell(detail).c_str());
    // Nagios reads the state from the exit status, where 2 means CRITICAL. A check that could not
    // run therefore has to leave with 3, UNKNOWN, and with a line on stdout.
    if (!args.nagios) return kExitCannotRun;
    StdOut().Line(NagiosCannotRun(why).line);
    return kNagiosUnknown;
}

// Expects arguments that ParseCliArgs accepted. tookEffect is written only after the command has
// run, so each earlier return leaves it as the caller set it.
int RunConnected(const CliArgs& args, bool& tookEffect) {
    // The whole check, connection included, counts against its --timeout.
    using Clock = std::chrono::steady_clock;
    // Taken before the settings are read, as the timeout may itself stand in the file. With a
    // timeout of 30 the check ends 30 seconds after this point, however long the file and the
    // connection took. A steady clock does not jump when the system time is changed.
    const Clock::time_point started = Clock::now();
    CheckSettings checkSettings;
    if (args.command == "check") {
        std::string error;
        // Returns before the session exists, so a bad settings file writes nothing to the log.
        if (!ReadCheckSettings(args, checkSettings, error)) return CheckCannotRun(args, error, {});
    }
    std::optional<Clock::time_point> deadline;
    if (checkSettings.timeout) deadline = started + std::chrono::seconds(*checkSettings.timeout);
    // False for as long as no deadline is set, so runs without a timeout can use the same polls.
    const auto pastDeadline = [&deadline] { return deadline && Clock::now() >= *deadline; };

    CliReporter reporter(stderr, isatty(STDERR_FILENO) == 1);
    Session session("Kestrane.log");
    CatchStopSignals();
    LoggedRun logged(session, reporter);
    // The start-up line could not be written: the message named the log file.
    if (reporter.AnyMessage()) return kExitCannotRun;
    // check looks beyond the counts unless told otherwise; the lists do when told.
    session.Options() =
        ViewOptions{args.expert, !args.errorsOnly, args.exact, args.deep.value_or(args.command == "check")};
    session.SetLockTimeout(args.lockTimeout);

    // The password is never an argument: with none given, libpq reads
    // PGPASSWORD, the password file or the service's entry itself.
    std::string failure;
    // Stays empty when the service cannot be resolved. No attempt is made then, the default
    // connection counts as not Ok, and `failure` already holds the reason, so both kinds of
    // failure share one report below.
    std::optional<db::ConnectParams> params;
    if (args.service.empty()) {
        params = db::ConnectParams{args.host, args.port, "", "", args.dbname, args.username, ""};
    } else {
        params = ServiceConnectParams(args.service, failure);
    }
    db::Connection connection;
    if (params) {
        // Set after either way of filling the parameters, so --sslmode and --sslrootcert also
        // count with --service.
        params->sslMode = args.sslMode;
        params->sslRootCert = args.sslRootCert;
        // Ctrl-C, or the check's timeout, gives up an attempt the server does not answer.
        connection = db::Connection::Open(*params, [&pastDeadline] { return Stopped() || pastDeadline(); });
        // Asked before Ok(), so an attempt given up for a signal is reported as cancelled and not
        // as a failed connection. A connection that succeeded just before the signal is dropped as
        // well.
        if (Stopped()) return StoppedStatus();
        // Names the timeout as the reason instead of the library's text for an abandoned attempt.
        // A connection that opened just as time ran out goes on; the poll during the command then
        // ends it. The timeout can be dereferenced because a deadline exists only with one.
        if (!connection.Ok() && pastDeadline())
            return CheckCannotRun(args, texts::CheckTimedOut(*checkSettings.timeout) + " (connecting)", {});
        // Left alone when no attempt was made, so the reason from the service lookup is kept.
        if (!connection.Ok()) failure = connection.ErrorMessage();
    }
    if (!connection.Ok()) {
        // One line that scripts can read: the library's reason (a wrong
        // password, an unknown host, a refused or timed-out connection, a
        // refused certificate) or what is wrong with the service file.
        std::fprintf(stderr, "kestrane-cli: could not connect: %s\n", texts::OneLine(failure).c_str());
        if (args.verbose) {
            // With --service the host, port, database and user in args play no part in the
            // attempt, so only the name of the service is printed.
            if (!args.service.empty()) {
                std::fprintf(stderr, "kestrane-cli: tried service %s\n", args.service.c_str());
            } else {
                std::fprintf(stderr, "kestrane-cli: tried host %s port %s, database %s, user %s\n",
                             args.host.c_str(), args.port.c_str(), args.dbname.c_str(),
                             args.username.c_str());
            }
        }
        // A Nagios plugin that could not check says UNKNOWN on stdout.
        if (args.nagios) {
            // Does not go through CheckCannotRun, which would print a second line on stderr after
            // the one above.
            StdOut().Line(NagiosCannotRun("could not connect to the database: " + failure).line);
            return kNagiosUnknown;
        }
        return kExitCannotRun;
    }
    // Read while the connection is still here: Attach below moves it into the session. The text is
    // needed without --verbose too, for the status line in the log.
    const std::string encryption = texts::EncryptionText(connection.Tls());
    if (args.verbose) {
        const db::TlsInfo tls = connection.Tls();
        // Host, port, database and user come from the connection, since with a service args does
        // not know them. The temporary string with the cipher lives until the end of this
        // statement, so its c_str() is valid for the call.
        std::fprintf(stderr, "kestrane-cli: connected to %s port %s, database %s, user %s (%s%s)\n",
                     connection.Host().c_str(), connection.Port().c_str(), connection.DatabaseName().c_str(),
                     connection.UserName().c_str(), encryption.c_str(),
                     tls.inUse && !tls.cipher.empty() ? (", " + tls.cipher).c_str() : "");
    }
    const ConnectionType type = !args.service.empty()      ? ConnectionType::Service
                                : args.host == "localhost" ? ConnectionType::LocalHost
                                                           : ConnectionType::RemoteServer;
    const std::string statusText =
        type == ConnectionType::Service     ? texts::ConnectedService(args.service, encryption)
        : type == ConnectionType::LocalHost ? std::string(texts::kConnectedLocal)
                                            : texts::ConnectedRemote(args.host, encryption);
    // From here on the session owns the connection, and the local variable must not be used again.
    session.Attach(std::move(connection), type);
    // No command starts when its connection could not be logged.
    if (!logged.Log(statusText)) return kExitCannotRun;

    CliContext ctx{session, reporter, args};
    ctx.check = std::move(checkSettings);
    ctx.deadline = deadline;
    // The signal handler only stores a number; the cancelling itself happens here, in ordinary
    // code, when the running command polls. The lambda refers to locals of this function, so it
    // must not be called after the function returns.
    ctx.onPoll = [&session, &ctx, &pastDeadline] {
        // Repeated at each poll while the signal stands, so Cancel has to bear being called more
        // than once.
        if (Stopped()) session.Cancel();
        // Acts once: timedOut is set first and keeps later polls out, and it records in the
        // context that the time limit, not a signal, ended the run.
        if (!ctx.timedOut && pastDeadline()) {
            ctx.timedOut = true;
            session.Cancel();
        }
    };
    int status = FindCliCommand(args.command)(ctx);
    // Copied out for EndOutput, which runs after the context is gone and must know whether the
    // status speaks for the database.
    tookEffect = ctx.tookEffect;
    // A signal makes the status "cancelled" only for a command that changed
    // nothing and sent no COMMIT: a committed repair says so, and a COMMIT
    // the server refused says that, whenever the signal came.
    if (Stopped() && !ctx.tookEffect && !AnalysisRunner::CommitSent()) status = StoppedStatus();

    // Only a command that ran to its end leaves a script to write, and the
    // file is replaced in one step: a failed command or write leaves it as it was.
    const bool ran = status == kExitOk || status == kExitErrorRows;
    std::string why;
    // The file is touched only when the command ran and --script was given. This has to follow the
    // test for a signal: a cancelled run has a status of 129 or more by now, so it writes no
    // script.
    if (ran && args.scriptFile && !util::ReplaceWholeFile(*args.scriptFile, session.Script().Text(), why)) {
        std::fprintf(stderr, "kestrane-cli: could not write the script to %s: %s\n", args.scriptFile->c_str(),
                     why.c_str());
        status = kExitCannotRun;
    }
    return status;
}

}  // namespace

// Stdout is ended only after RunConnected has returned, when the closing log line is written and
// the session is gone, so the flush covers all the command printed.
int RunCli(const CliArgs& args) {
    bool tookEffect = false;
    const int status = RunConnected(args, tookEffect);
    return EndOutput(status, tookEffect);
}

int CliMain(int argc, char** argv) {
    // A file that reaches its size limit makes the write fail instead of
    // ending the program, so a command reports it like any other write error.
    std::signal(SIGXFSZ, SIG_IGN);
    // Leaves out the program's name and needs argc to be at least 1. With no further words the
    // list is empty, and the parse fails with "no command given".
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Accepted only as the sole word. It has no row in kOptions, so "--version --verbose" is
    // refused as an unknown option.
    if (words.size() == 1 && words[0] == "--version") {
        StdOut().Line(std::string("kestrane-cli ") + kVersion);
        return EndOutput(kExitOk, false);
    }
    CliArgs args;
    std::string error;
    if (!ParseCliArgs(words, args, error)) {
        // The reason comes first and the usage after it, both without touching stdout, so a script
        // that reads the output gets nothing it could take for a list.
        UsageError(error);
        std::fputs(kUsage, stderr);
        return kExitCannotRun;
    }
    // Has to return before RunCli: with --help the parse stops early, so args.command may be
    // empty, and RunConnected would call a null function.
    if (args.help) {
        StdOut().Write(kUsage);
        return EndOutput(kExitOk, false);
    }
    return RunCli(args);
}

}  // namespace kestrane::cli
