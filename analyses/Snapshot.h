// One consistent read of the policy database for the fast fact sources: every
// statement runs inside one read-only transaction at repeatable read, so all
// of them see the snapshot that the first one took. Nothing is written and no
// object is created in the database. A session that is already inside a
// transaction (a repair preview re-runs its analysis inside the transaction
// that holds the script) is read within that transaction, which the snapshot
// neither begins nor ends.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "db/Pipeline.h"
#include "db/Result.h"
#include "db/Sql.h"
#include "db/Transaction.h"

namespace kestrane::analyses {

class Snapshot {
  public:
    explicit Snapshot(db::Connection& db) : m_db(db), m_pipeline(db) {}
    ~Snapshot() { End(); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Runs a reading statement inside the snapshot, opening the transaction
    // first. A statement that fails aborts the transaction: the snapshot then
    // ends at once, Broken() turns true and every later Read fails without a
    // statement, so the caller asks the exact statements from there on.
    bool Read(const db::Sql& sql, db::Result& result);
    // The same, the rows taken one at a time as they arrive: `row` gets
    // each, valid only during the call, and copies what it needs. True when
    // every row was read; rows given before a failure belong to no answer.
    // `end`, when given, gets the statement's last result (no rows, but
    // its columns' types).
    bool ReadRows(const db::Sql& sql, const std::function<void(const db::RowStream&)>& row,
                  db::Result* end = nullptr);
    // The same in two halves, for a statement sent ahead whose rows are taken
    // over a while (RowStream::NextArrived) while the caller works on what it
    // read before: the stream of `sql` when it is the next statement sent
    // ahead (nothing otherwise, and nothing is sent), then FinishRows, which
    // gives `row` the rest and says what ReadRows would. No other statement
    // may run on the connection in between: it would drop the rows not yet
    // taken.
    std::optional<db::RowStream> TakeAheadRows(const db::Sql& sql);
    bool FinishRows(db::RowStream& rows, const std::function<void(const db::RowStream&)>& row,
                    db::Result* end = nullptr);
    bool Broken() const { return m_broken; }
    // Sends statements that later Reads ask for, in that order, all at once:
    // the server runs them while the caller works on what it read before.
    // A Read of such a statement takes its result; the statements and their
    // order on the server are those of reading them one by one.
    void ReadAhead(const std::vector<db::Sql>& statements);

    // Ends the transaction, whatever happened to it (a cancelled statement, a
    // failed one). Called by the destructor too.
    void End();

  private:
    // Opens the transaction unless it is open (or adopts the session's own);
    // false when that failed.
    bool Open();

    db::Connection& m_db;
    // Read-only at repeatable read; an adopted one is the caller's, neither
    // begun nor ended here.
    db::Transaction m_transaction;
    bool m_broken = false;
    db::Pipeline m_pipeline;
    // Texts of the statements sent ahead whose results are not yet read.
    std::deque<std::string> m_ahead;
};

}  // namespace kestrane::analyses
