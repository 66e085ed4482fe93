// Dalvane, the save/restore tool of the policy database:
//
//   Dalvane [--host HOST] [--port PORT] [--dbname NAME] [--username USER] --save FILE
//   Dalvane [--host HOST] [--port PORT] [--dbname NAME] [--username USER] --restore FILE
//
// --save writes the database to FILE, --restore replaces the database by the
// content of FILE. The database is the local policy database (localhost, port
// 6432, "vxpolicy", user "postgres") unless the options name another; the
// client library's environment variables (PGHOST, PGDATABASE, ...) are
// ignored, and kept from the programs the tool runs.
//
// As each step of the job begins, a line "Dalvane: <step> ..." on stderr says
// what it does ("Dalvane: dumping database "vxpolicy" into FILE ..."). A
// failure prints one line on stderr after them; bad input, found before the
// first step, prints only that line.
//
// SIGTERM, SIGINT or SIGHUP (its terminal or session went away) stop the
// job: the dump or restore program it runs is
// stopped, a backup's partial file removed (an existing file keeps its
// content), a restore's fresh database dropped (the old database stays), and
// the tool prints one line on what it left and exits with code 3. Once a
// restored database has been swapped in or a new backup has taken the file's
// name, the job finishes instead. The programs it runs die with it when it is
// killed outright (SIGKILL), and a backup removes the temporary files that
// backups to the same file left when they were killed.
//
// Exit code 0 when the whole job succeeded, 1 when it failed, 2 for a wrong
// command line, 3 when it was stopped.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "tools/dalvane/Dalvane.h"
#include "tools/dalvane/PgPrograms.h"
#include "util/ProcessRunner.h"

extern char** environ;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kStopped = 3;

// Set by SIGTERM, SIGINT and SIGHUP; the job looks at it.
volatile std::sig_atomic_t g_stopWanted = 0;

extern "C" void OnStopSignal(int /*signal*/) { g_stopWanted = 1; }

// Without SA_RESTART, so that a wait for a running program ends at once.
void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)::sigaction(SIGTERM, &action, nullptr);
    (void)::sigaction(SIGINT, &action, nullptr);
    (void)::sigaction(SIGHUP, &action, nullptr);
}

void PrintStep(const std::string& step) { std::fprintf(stderr, "Dalvane: %s ...\n", step.c_str()); }

int Report(const kestrane::dalvane::Outcome& outcome) {
    if (outcome.stopped) {
        std::fprintf(stderr, "Dalvane: %s\n", outcome.error.c_str());
        return kStopped;
    }
    if (!outcome.ok) {
        std::fprintf(stderr, "Dalvane: %s\n", outcome.error.c_str());
        return kFailed;
    }
    if (!outcome.warning.empty()) std::fprintf(stderr, "Dalvane: warning: %s\n", outcome.warning.c_str());
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: Dalvane [--host HOST] [--port PORT] [--dbname NAME] [--username USER] "
                 "--save FILE | --restore FILE\n");
    return kUsage;
}

// Removes the client library's settings from the environment, so that
// neither the tool's own connections nor the dump and restore programs it
// starts take a host, port, database, user or options from there.
void ForgetLibpqSettings() {
    std::vector<std::string> names;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!kestrane::util::IsLibpqSetting(*variable)) continue;
        const std::string entry = *variable;
        names.push_back(entry.substr(0, entry.find('=')));
    }
    // main() calls this first, before any thread exists.
    for (const std::string& name : names) ::unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
    ForgetLibpqSettings();
    kestrane::db::SetProgramName("Dalvane");
    CatchStopSignals();
    kestrane::dalvane::Server server;
    std::string action;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::string* value = nullptr;
        if (word == "--host") {
            value = &server.host;
        } else if (word == "--port") {
            value = &server.port;
        } else if (word == "--dbname") {
            value = &server.database;
        } else if (word == "--username") {
            value = &server.user;
        } else if ((word == "--save" || word == "--restore") && action.empty()) {
            action = word;
            value = &file;
        } else {
            return Usage();
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage();
        *value = argv[++i];
    }
    if (action.empty()) return Usage();

    const std::optional<kestrane::dalvane::PgPrograms> programs = kestrane::dalvane::FindPgPrograms();
    if (!programs) {
        std::fprintf(
            stderr,
            "Dalvane: pg_dump and pg_restore not found (install the PostgreSQL 15 client programs or set "
            "PG_BINDIR)\n");
        return kFailed;
    }
    const kestrane::dalvane::JobControl control{&g_stopWanted, PrintStep};
    if (action == "--save") return Report(kestrane::dalvane::SaveDatabase(server, *programs, file, control));
    return Report(kestrane::dalvane::RestoreDatabase(server, *programs, file, control));
}
