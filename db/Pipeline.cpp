/*
 * Passes batches to the connection under one number and counts the results still owed; with none
 * owed, taking never reaches the connection.
 */
#include "db/Pipeline.h"

#include "db/Connection.h"

namespace kestrane::db {

Pipeline::Pipeline(Connection& connection) : m_db(connection), m_id(++connection.m_lastPipeline) {}

// The count falls at each turn, and the dropped stream's destructor does the draining.
Pipeline::~Pipeline() {
    while (m_pending > 0) (void)TakeRows();
}

void Pipeline::Send(const std::vector<Sql>& statements) {
    m_db.SendAhead(m_id, statements);
    m_pending += statements.size();
}

Result Pipeline::Take() {
    if (m_pending == 0) return Result();
    --m_pending;
    return m_db.TakeSentAhead(m_id);
}

RowStream Pipeline::TakeRows() {
    if (m_pending == 0) return RowStream();
    --m_pending;
    return m_db.TakeSentAheadRows(m_id);
}

}  // namespace kestrane::db
