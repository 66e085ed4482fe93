// The save/restore tool's two jobs. Each returns an outcome instead of
// printing, so that main() alone decides what reaches stderr.
#pragma once

#include <string>

#include "tools/dalvane/PgPrograms.h"

namespace dalvane {

// Where the policy database is: the local server on port 6432 as "postgres",
// database "vxpolicy"; PGHOST, PGPORT, PGUSER and PGDATABASE override each.
struct Server {
    std::string host = "localhost";
    std::string port = "6432";
    std::string user = "postgres";
    std::string database = "vxpolicy";

    static Server FromEnvironment();
};

struct Outcome {
    bool ok = false;
    std::string error;    // one line, set when !ok
    std::string warning;  // one line, may be set when ok
};

// Writes the database to `file` in the dump program's custom format. The file
// is written beside its final name and moved there only when the dump is
// complete, so a failed backup leaves an existing file as it was.
Outcome SaveDatabase(const Server& server, const PgPrograms& programs, const std::string& file);

// Replaces the database by the content of `file`: restores into a fresh
// database, then ends the sessions on the old one and swaps the two by
// renaming them in one transaction, then drops the old one. A bad or
// truncated file leaves the old database as it was.
Outcome RestoreDatabase(const Server& server, const PgPrograms& programs, const std::string& file);

}  // namespace dalvane
