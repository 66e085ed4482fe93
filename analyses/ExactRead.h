// The transaction the exact statements of one run read in. Each statement
// still checks one thing, in the same order, but all of them see the one
// snapshot the first one took. A policy service that moves an object while
// the run reads (its row and its references changed in one commit) can no
// longer make a consistent database look damaged, as it did when the list of
// objects was read at one moment and an object's reference a moment later.
// A statement that fails is taken back alone, so it still skips only what
// depended on it.
#pragma once

#include "db/Connection.h"
#include "db/Transaction.h"

namespace kestrane::analyses {

// Begins "begin isolation level repeatable read, read only" with the savepoint
// that failed statements go back to; ended by the caller once the run's last
// statement has run (rolled back: nothing was written). A session already in
// a transaction (a repair preview's, holding the script) is read inside it as
// it stands: adopted, neither begun nor ended, and a failed statement aborts
// it as before, which the preview tells. A transaction that cannot begin
// (the run is being cancelled, the connection is gone) leaves the statements
// to run each on its own.
db::Transaction BeginExactRead(db::Connection& db);

}  // namespace kestrane::analyses
