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
// Exit code 0 when the whole job succeeded, 1 when it failed, 2 for a wrong
// command line. A failure prints one line on stderr.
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

int Report(const kestrane::dalvane::Outcome& outcome) {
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
    if (action == "--save") return Report(kestrane::dalvane::SaveDatabase(server, *programs, file));
    return Report(kestrane::dalvane::RestoreDatabase(server, *programs, file));
}
