// The save/restore tool's two jobs. Each returns an outcome instead of
// printing, so that main() alone decides what reaches stderr.
#pragma once

#include <csignal>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tools/dalvane/PgPrograms.h"

namespace kestrane::dalvane {

// Where the policy database is: the local server on port 6432 as "postgres",
// database "vxpolicy", unless the command line names others. The client
// library's environment variables (PGHOST, PGDATABASE, ...) play no part.
struct Server {
    std::string host = "localhost";
    std::string port = "6432";
    std::string user = "postgres";
    std::string database = "vxpolicy";
};

// The tables and the views every policy database holds. A restore swaps in
// only a database that has them all.
std::span<const std::string_view> PolicyTables();
std::span<const std::string_view> PolicyViews();

struct Outcome {
    bool ok = false;
    std::string error;    // one line, set when !ok
    std::string warning;  // one line, may be set when ok
    // The job stopped because it was asked to, before anything of it took
    // effect; `error` says what was left as it was.
    bool stopped = false;
};

// What a job is given besides its input.
struct JobControl {
    // Set (by a signal handler) when the job is to stop. Read between steps
    // and while a dump or restore program runs, which is then stopped too.
    // Once the job has put its result in place, it finishes instead.
    const volatile std::sig_atomic_t* stop = nullptr;
    // Told the step that begins, in a few words ("dumping database "x" into
    // FILE"), before each step that may take a while.
    std::function<void(const std::string& step)> step;
};

// Writes the database to `file` in the dump program's custom format. The file
// is written beside its final name, flushed to disk and moved there only when
// the dump is complete, so a failed or stopped backup leaves an existing file
// as it was and removes what it wrote. A replaced file keeps its permissions;
// when `file` is a symbolic link, the file it points to is replaced (a link
// that somebody else may have planted is refused). The partial files that
// backups to `file` left when they were killed are removed first.
Outcome SaveDatabase(const Server& server, const PgPrograms& programs, const std::string& file,
                     const JobControl& control = {});

// Replaces the database by the content of `file`: restores into a fresh
// database, checks that it is a policy database (its tables, its views and
// policy objects), gives it the old database's own grants, settings, comment
// and connection limit, then ends the sessions on the old one, swaps the two
// by renaming them in one transaction and drops the old one. A bad, truncated
// or foreign file, and a stop before the swap, leave the old database as it
// was and drop the fresh one.
Outcome RestoreDatabase(const Server& server, const PgPrograms& programs, const std::string& file,
                        const JobControl& control = {});

}  // namespace kestrane::dalvane
