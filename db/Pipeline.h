// Statements sent ahead: a batch of reading statements goes to the server at
// once, in order, and the caller takes their results one by one while the
// server works on the next. The analyses' snapshot reads this way, so a slow
// network costs one round trip per batch rather than one per statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/Result.h"
#include "db/RowStream.h"
#include "db/Sql.h"

namespace kestrane::db {

class Connection;

// Not copied or moved; the connection outlives it and is not moved meanwhile.
// Several pipelines may share a connection: each takes only its own results.
class Pipeline {
  public:
    explicit Pipeline(Connection& connection);
    // Results never taken are read and dropped, a row at a time.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sends the statements and returns without waiting: the server runs each
    // as soon as the one before it has ended. A statement behind a failed one
    // is not run (its result fails). Any other statement on the connection
    // first reads the results still on their way and keeps them here. While
    // the connection's stop flag is set nothing is sent and each result comes
    // back NotSent; a statement whose value failed its check is not sent
    // either (NotSent), and those around it are.
    void Send(const std::vector<Sql>& statements);
    // The result of the oldest statement sent and not yet taken, in the order
    // sent; one that was never sent (NotSent) when there is none.
    Result Take();
    // The same, its rows taken one at a time as they arrive (RowStream),
    // for a list too long to hold whole.
    RowStream TakeRows();
    // Statements sent whose results are not yet taken.
    std::size_t Pending() const { return m_pending; }

  private:
    Connection& m_db;
    std::uint64_t m_id;
    std::size_t m_pending = 0;
};

}  // namespace kestrane::db
