// Dalvane, the save/restore tool of the policy database:
//
//   Dalvane --save FILE      writes the database to FILE
//   Dalvane --restore FILE   replaces the database by the content of FILE
//
// Exit code 0 when the whole job succeeded, 1 when it failed, 2 for a wrong
// command line. A failure prints one line on stderr.
#include <cstdio>
#include <optional>
#include <string>

#include "tools/dalvane/Dalvane.h"
#include "tools/dalvane/PgPrograms.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Report(const dalvane::Outcome& outcome) {
    if (!outcome.ok) {
        std::fprintf(stderr, "Dalvane: %s\n", outcome.error.c_str());
        return kFailed;
    }
    if (!outcome.warning.empty()) std::fprintf(stderr, "Dalvane: warning: %s\n", outcome.warning.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string action = argc == 3 ? argv[1] : "";
    const std::string file = argc == 3 ? argv[2] : "";
    if ((action != "--save" && action != "--restore") || file.empty()) {
        std::fprintf(stderr, "usage: Dalvane --save FILE | --restore FILE\n");
        return kUsage;
    }
    const std::optional<dalvane::PgPrograms> programs = dalvane::FindPgPrograms();
    if (!programs) {
        std::fprintf(
            stderr,
            "Dalvane: pg_dump and pg_restore not found (install the PostgreSQL 15 client programs or set "
            "PG_BINDIR)\n");
        return kFailed;
    }
    const dalvane::Server server = dalvane::Server::FromEnvironment();
    if (action == "--save") return Report(dalvane::SaveDatabase(server, *programs, file));
    return Report(dalvane::RestoreDatabase(server, *programs, file));
}
