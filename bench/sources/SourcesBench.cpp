// Both fact sources side by side. For each analysis, kestrane-cli runs once
// with --exact and (best of --repeat) without, on the same database; the run
// prints wall time and peak memory of each, the speed-up, and whether the two
// outputs (the printed list and the repair script) are byte for byte equal.
//
//   sources_bench [-h HOST] [-p PORT] -d DBNAME [--repeat N] [--no-exact]
//                 [--role ID] [ANALYSIS...]
//   sources_bench [-h HOST] [-p PORT] -d DBNAME --profile [--exact] [--role ID] ANALYSIS
//
// ANALYSIS: clients, categories-protocols, filters, internal-errors,
// delegated (the role given by --role, else the role with the most objects
// in its scope); all of them by default. --no-exact runs the fast source only
// (through a slow link the exact one takes hours). --profile runs one
// analysis in this process and prints every statement with its time.
//
// Prints figures; asserts nothing.
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/ScriptedView.h"

// Every PQexec of the program goes through here; while profiling, each
// statement's text and time are kept. Statements sent ahead (several at once)
// are kept with their text; the time spent waiting for their results is
// counted apart.
extern "C" PGresult* __real_PQexec(PGconn* conn, const char* query);
// These names follow the linker's --wrap option: with it, a call to PQexec lands in __wrap_PQexec,
// and __real_PQexec reaches libpq's own function. A further libpq call to be timed needs the same
// pair here and its own --wrap at link time.
extern "C" int __real_PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                                        const char* const* paramValues, const int* paramLengths,
                                        const int* paramFormats, int resultFormat);
extern "C" PGresult* __real_PQgetResult(PGconn* conn);
namespace {
using Clock = std::chrono::steady_clock;
// One entry per statement in the order issued, filled by the wrappers below and printed by
// Profile.
struct Sent {
    std::string text;
    double seconds;
    // Runs from the end of the previous PQexec to the start of this one. Statements sent ahead
    // don't move that mark, so sending them and waiting for their results falls into the next
    // PQexec's figure.
    double sinceLast;  // the program's own time before it
    bool ahead = false;
};
// While false, the wrappers pass calls straight on and record nothing. Profile sets it around the
// analysis only, so connecting and setting up stay out of the figures.
bool g_profiling = false;
std::vector<Sent> g_sent;
double g_aheadWait = 0;
// End of the last timed PQexec. Profile has to set it when it turns profiling on, or the first
// statement's sinceLast would count from the clock's epoch.
Clock::time_point g_last;
// The default for `to` is evaluated at each call, so Seconds(start) measures up to the moment of
// the call.
double Seconds(Clock::time_point from, Clock::time_point to = Clock::now()) {
    return std::chrono::duration<double>(to - from).count();
}
}  // namespace
extern "C" PGresult* __wrap_PQexec(PGconn* conn, const char* query) {
    if (!g_profiling) return __real_PQexec(conn, query);
    const Clock::time_point start = Clock::now();
    PGresult* result = __real_PQexec(conn, query);
    const Clock::time_point end = Clock::now();
    // The text is copied, since the caller's string may be gone by the time Profile prints it.
    // With the last end at 9.9, start at 10.0 and end at 10.2, this keeps 0.2 s for the statement
    // and 0.1 s before it.
    g_sent.push_back({query, Seconds(start, end), Seconds(g_last, start)});
    g_last = end;
    return result;
}
extern "C" int __wrap_PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                                        const char* const* paramValues, const int* paramLengths,
                                        const int* paramFormats, int resultFormat) {
    // Both times stay 0 because sending doesn't wait for the answer; the wait is added up in
    // __wrap_PQgetResult instead.
    if (g_profiling) g_sent.push_back({command, 0, 0, true});
    return __real_PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                    paramFormats, resultFormat);
}
extern "C" PGresult* __wrap_PQgetResult(PGconn* conn) {
    if (!g_profiling) return __real_PQgetResult(conn);
    const Clock::time_point start = Clock::now();
    PGresult* result = __real_PQgetResult(conn);
    // Adds up each call, including the one that returns null to end a statement's results. The sum
    // is for all statements together and can't be split among them.
    g_aheadWait += Seconds(start);
    return result;
}

namespace {

struct Options {
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname;
    // When empty and the delegated analysis is asked for, main fills it from LargestRole.
    std::string role;
    // At least 1, kept so by main; Compare needs one fast run to pick the best from.
    int repeat = 1;
    bool exact = true;
    bool profile = false;
    // Set by --exact and read by Profile alone; Compare goes by `exact`, which --no-exact clears.
    bool profileExact = false;
    std::vector<std::string> analyses;
};

// The defaults describe a run that never got going: RunCli returns them untouched when fork or
// wait4 fails.
struct CliRun {
    bool ok = false;
    int status = -1;
    double seconds = 0;
    // Taken from ru_maxrss, which Linux gives in KiB; Compare divides by 1024 to print MiB.
    long peakKiB = 0;
    std::string output;
    std::string script;
};

// Opened as binary because the contents are compared byte for byte. A file that doesn't exist
// gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> CliWords(const Options& options, const std::string& analysis) {
    if (analysis == "delegated") return {"delegated", options.role};
    return {analysis};
}

// kestrane-cli in expert mode, its list into a file and its script into another.
CliRun RunCli(const Options& options, const std::string& analysis, bool exact) {
    // The process id separates two benches at work at once, but each run within one bench uses the
    // same two names, hence the removals before and after.
    const std::string out = "/tmp/sources_bench_out_" + std::to_string(getpid());
    const std::string script = "/tmp/sources_bench_script_" + std::to_string(getpid()) + ".sql";
    std::vector<std::string> words = {KX_CLI_PATH, "-h",           options.host, "-p",       options.port,
                                      "-d",        options.dbname, "--expert",   "--script", script};
    if (exact) words.push_back("--exact");
    for (const std::string& word : CliWords(options, analysis)) words.push_back(word);
    std::vector<char*> argv;
    // argv points into the strings of `words`, so all words have to be in place before this loop
    // and none may be added or changed until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    CliRun run;
    // Without this, a script left under this name could be read back as the result of a run that
    // wrote none. The list needs no such step, as the child truncates it on opening.
    std::remove(script.c_str());
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        // _exit, unlike exit, doesn't flush the stdio buffers inherited from the parent, which
        // would print pending table lines twice. The status 127 reaches the parent as a failed
        // run.
        if (fd < 0 || null < 0) _exit(127);
        dup2(fd, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The activity log goes to a directory of its own.
        if (chdir("/tmp") != 0) _exit(127);
        // The directory has already changed to /tmp, so KX_CLI_PATH has to be absolute. execv
        // returns only when it fails, and the next line then ends the child.
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, so a small run after a big one would show the big one's
    // memory.
    if (wait4(child, &status, 0, &usage) != child) return run;
    // Taken before the files are read back, so the time covers the child from fork to exit and
    // nothing else.
    run.seconds = Seconds(start);
    run.peakKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit status and is shown as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Exit statuses 0 and 1 both count as a completed run; others, such as 127 from a failed
    // start, do not.
    run.ok = run.status == 0 || run.status == 1;
    run.output = ReadFile(out);
    run.script = ReadFile(script);
    std::remove(out.c_str());
    std::remove(script.c_str());
    return run;
}

// The role whose scope holds the most objects.
std::string LargestRole(const Options& options) {
    // Uses a short connection of its own. An object counts once for each id in its "Path" that is
    // a role: a path of 1, 5, 9 adds one to role 5 if only 5 is a role. Between equal counts the
    // lowest ObjectID wins, so the choice is the same from run to run.
    const std::string conninfo =
        "host=" + options.host + " port=" + options.port + " dbname=" + options.dbname + " user=postgres";
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::string role;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = __real_PQexec(
            conn,
            "select r.\"ObjectID\" from \"View_VTX_Roles\" r join (select unnest(\"Path\") as id from "
            "\"VersionedObjects\") p on p.id = r.\"ObjectID\" group by r.\"ObjectID\" order by count(*) "
            "desc, 1 "
            "limit 1");
        // The role stays empty when the connection or the query fails or there are no roles. The
        // value is copied into the string here because PQclear frees the memory it points to.
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
            role = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    // libpq wants PQfinish even for a connection that failed, so this stands outside the status
    // check.
    PQfinish(conn);
    return role;
}

long Lines(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

int Compare(const Options& options) {
    std::printf("database: %s on %s:%s\n", options.dbname.c_str(), options.host.c_str(),
                options.port.c_str());
    std::printf("%-22s %10s %10s %9s %11s %10s %8s  %s\n", "analysis", "exact s", "fast s", "speed-up",
                "exact MiB", "fast MiB", "rows", "outputs");
    for (const std::string& analysis : options.analyses) {
        CliRun exact;
        // The exact source runs once whatever --repeat says; only the fast one is repeated.
        if (options.exact) exact = RunCli(options, analysis, true);
        std::vector<CliRun> fast;
        for (int i = 0; i < options.repeat; ++i) fast.push_back(RunCli(options, analysis, false));
        // A reference into `fast`, which must not grow or shrink while `best` is in use.
        const CliRun& best = *std::min_element(
            fast.begin(), fast.end(), [](const CliRun& a, const CliRun& b) { return a.seconds < b.seconds; });
        std::string verdict =
            best.ok ? "fast ran" : "fast failed (status " + std::to_string(best.status) + ")";
        if (options.exact) {
            // A failure of the exact run replaces what was said of the fast one. The outputs are
            // compared only when both ran; otherwise the fast run's failure stays as the verdict.
            if (!exact.ok) {
                verdict = "exact failed (status " + std::to_string(exact.status) + ")";
            } else if (best.ok) {
                verdict =
                    exact.output == best.output && exact.script == best.script
                        ? "equal (list and script, " + std::to_string(best.script.size()) + " script bytes)"
                        : "DIFFERENT";
            }
        }
        std::string label = analysis;
        if (analysis == "delegated") label += " " + options.role;
        if (options.exact) {
            // An exact time of 12.0 s against 0.5 s prints as 24x. The rows are the lines of the
            // list less one, so 101 lines give 100 rows.
            std::printf("%-22s %10.3f %10.3f %8.0fx %11.1f %10.1f %8ld  %s\n", label.c_str(), exact.seconds,
                        best.seconds, best.seconds > 0 ? exact.seconds / best.seconds : 0.0,
                        exact.peakKiB / 1024.0, best.peakKiB / 1024.0, Lines(best.output) - 1,
                        verdict.c_str());
        } else {
            std::printf("%-22s %10s %10.3f %9s %11s %10.1f %8ld  %s\n", label.c_str(), "-", best.seconds, "-",
                        "-", best.peakKiB / 1024.0, Lines(best.output) - 1, verdict.c_str());
        }
        // Shows each row as soon as its analysis is done, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    return 0;
}

// One analysis in this process, every statement timed.
int Profile(const Options& options) {
    // Only the first analysis named is profiled; main makes sure there is one.
    const std::string& analysis = options.analyses.front();
    kestrane::CScriptedView view;
    kestrane::CKestraneDlg dlg(view, "/dev/null");
    dlg.OnInitDialog();
    db::ConnectParams params;
    params.host = options.host;
    params.port = options.port;
    params.database = options.dbname;
    params.user = "postgres";
    db::Connection connection = db::Connection::Open(params);
    if (!connection.Ok()) {
        std::fprintf(stderr, "sources_bench: could not connect: %s\n", connection.ErrorMessage().c_str());
        return 1;
    }
    dlg.AttachConnection(std::move(connection), kestrane::ConnectionType::LocalHost,
                         "Connected to LocalHost");
    // RunCli passes --expert, so the profiled run works in the same mode as the compared ones.
    dlg.OnCommand(kestrane::cmd::kExpertMode);
    if (options.profileExact) dlg.OnCommand(kestrane::cmd::kExactStatements);

    // Stays 0 for a name that matches none below, which ends in status 2.
    int command = 0;
    if (analysis == "clients") command = kestrane::cmd::kClients;
    if (analysis == "categories-protocols") command = kestrane::cmd::kCategoriesProtocols;
    if (analysis == "filters") command = kestrane::cmd::kFilters;
    if (analysis == "internal-errors") {
        command = kestrane::cmd::kObjectId;
        // This analysis is started from inside a dialog, so the answer has to be in place before
        // OnCommand opens it.
        view.objectIdDialog = [](kestrane::CObjectIDDlg& dialog) { dialog.OnInternalError(); };
    }
    if (analysis == "delegated") {
        command = kestrane::cmd::kDelegatedAdministrator;
        // Called from within OnCommand further down. Profiling starts only after the role has been
        // picked, so statements issued while the dialog is being filled are not listed.
        view.delegatedRoleDialog = [&](kestrane::CDelegatedRoleDlg& dialog) {
            for (int row = 0; row < dialog.RoleList().RowCount(); ++row) {
                if (dialog.RoleList().Text(row, 0) == options.role) dialog.OnRoleListClick({row});
            }
            g_profiling = true;
            g_last = Clock::now();
            dialog.Analyze();
            g_profiling = false;
        };
    }
    if (command == 0) return 2;

    const Clock::time_point start = Clock::now();
    // The delegated analysis turns profiling on in its dialog answer instead. Its total still
    // counts from `start`, so it includes opening the dialog and picking the role.
    if (analysis != "delegated") {
        g_profiling = true;
        g_last = start;
    }
    dlg.OnCommand(command);
    g_profiling = false;
    const double total = Seconds(start);
    double inStatements = 0;
    // Statements sent ahead add 0 here; their waiting is printed apart as g_aheadWait.
    for (const Sent& sent : g_sent) inStatements += sent.seconds;
    std::printf(
        "%s, %s source: %.3f s, %zu statements (%.3f s waiting for them, %.3f s for results of "
        "those sent ahead), %d rows\n",
        analysis.c_str(), options.profileExact ? "exact" : "snapshot", total, g_sent.size(), inStatements,
        g_aheadWait, dlg.ResultList().RowCount());
    std::printf("  %9s %9s  %s\n", "before s", "stmt s", "statement");
    std::size_t shown = 0;
    for (const Sent& sent : g_sent) {
        // Prints the first 40 statements only: with 45 of them, the 41st pass prints "... 5 more"
        // and stops. The sums above cover them all.
        if (++shown > 40) {
            std::printf("  ... %zu more\n", g_sent.size() - 40);
            break;
        }
        std::string text = sent.text.substr(0, 110);
        // Keeps each statement on one line of the table.
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (sent.ahead) {
            std::printf("  %9s %9s  %s%s\n", "", "(ahead)", text.c_str(),
                        sent.text.size() > 110 ? "..." : "");
            continue;
        }
        std::printf("  %9.4f %9.4f  %s%s\n", sent.sinceLast, sent.seconds, text.c_str(),
                    sent.text.size() > 110 ? "..." : "");
    }
    return 0;
}

// Returns the exit status, so that main can end with `return Usage()`.
int Usage() {
    std::fprintf(
        stderr,
        "usage: sources_bench [-h HOST] [-p PORT] -d DBNAME [--repeat N] [--no-exact] [--role ID] "
        "[ANALYSIS...]\n"
        "       sources_bench [-h HOST] [-p PORT] -d DBNAME --profile [--exact] [--role ID] ANALYSIS\n");
    return 2;
}

}  // namespace

// An option without its value matches none of the first branches and, starting with '-', ends in
// Usage, as do unknown options and empty words.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "-h" && hasValue) {
            options.host = argv[++i];
        } else if (word == "-p" && hasValue) {
            options.port = argv[++i];
        } else if (word == "-d" && hasValue) {
            options.dbname = argv[++i];
        } else if (word == "--role" && hasValue) {
            options.role = argv[++i];
        } else if (word == "--repeat" && hasValue) {
            // atoi gives 0 for a word that isn't a number; that and negative counts become 1.
            options.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (word == "--no-exact") {
            options.exact = false;
        } else if (word == "--profile") {
            options.profile = true;
        } else if (word == "--exact") {
            options.profileExact = true;
        } else if (!word.empty() && word[0] != '-') {
            options.analyses.push_back(word);
        } else {
            return Usage();
        }
    }
    if (options.dbname.empty()) return Usage();
    // The full set is the default for the comparison only, since a profile covers one analysis and
    // it has to be named.
    if (options.analyses.empty()) {
        if (options.profile) return Usage();
        options.analyses = {"clients", "categories-protocols", "filters", "internal-errors", "delegated"};
    }
    const bool delegated =
        std::find(options.analyses.begin(), options.analyses.end(), "delegated") != options.analyses.end();
    // Looked up once, before any run, so the exact and the fast run work on the same role and the
    // query is in neither's time.
    if (delegated && options.role.empty()) options.role = LargestRole(options);
    return options.profile ? Profile(options) : Compare(options);
}
