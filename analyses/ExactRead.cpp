/*
 * Joins the transaction already open on the connection, or starts a read-only one whose statements
 * all see one snapshot.
 */
#include "analyses/ExactRead.h"

namespace kestrane::analyses {

db::Transaction BeginExactRead(db::Connection& db) {
    if (db.InTransaction()) return db::Transaction::Adopt(db);
    return db::Transaction(
        db, {.isolation = db::Isolation::RepeatableRead, .readOnly = true, .failedReadsGoOn = true});
}

}  // namespace kestrane::analyses
