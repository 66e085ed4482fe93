// Where the database's own dump and restore programs live.
#pragma once

#include <optional>
#include <string>

namespace kestrane::dalvane {

struct PgPrograms {
    std::string dump;     // pg_dump
    std::string restore;  // pg_restore
};

// The first folder holding both programs as executables, searched in this
// order: $PG_BINDIR, the PostgreSQL 15 folders of the usual packagings, the
// newest /usr/lib/postgresql/<version>/bin, then the folders of $PATH.
// Nothing when none holds both.
std::optional<PgPrograms> FindPgPrograms();

}  // namespace kestrane::dalvane
