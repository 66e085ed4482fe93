#include "analyses/Snapshot.h"

#include "db/Connection.h"

namespace kestrane::analyses {

bool Snapshot::Open() {
    if (m_broken) return false;
    if (!m_open && m_db.InTransaction()) {
        m_borrowed = true;
        m_open = true;
    }
    if (m_open) return true;
    const db::Result begun = m_db.Query(db::Sql("begin isolation level repeatable read, read only"));
    if (!begun.CommandOk()) {
        m_broken = true;
        Rollback();
        return false;
    }
    m_open = true;
    return true;
}

void Snapshot::ReadAhead(const std::vector<db::Sql>& statements) {
    if (!Open()) return;
    m_db.SendAhead(statements);
    for (const db::Sql& sql : statements) m_ahead.push_back(sql.Text());
}

bool Snapshot::Read(const db::Sql& sql, db::Result& result) {
    if (!Open()) return false;
    if (!m_ahead.empty() && m_ahead.front() == sql.Text()) {
        m_ahead.pop_front();
        result = m_db.TakeSentAhead();
    } else {
        result = m_db.Query(sql);
    }
    if (result.TuplesOk()) return true;
    m_broken = true;
    End();
    return false;
}

void Snapshot::End() {
    // Results sent ahead and never read are dropped; the server has run or
    // skipped their statements by the time the transaction ends.
    for (; !m_ahead.empty(); m_ahead.pop_front()) (void)m_db.TakeSentAhead();
    if (!m_open) return;
    m_open = false;
    if (m_borrowed) return;
    Rollback();
}

void Snapshot::Rollback() {
    // A cancel request that reaches the server while "rollback" is parsed can
    // fail the statement itself and leave the aborted transaction open; the
    // next statement of the window (a Repair) would then fail. Ask again.
    for (int attempt = 0; attempt < 3 && m_db.InTransaction(); ++attempt) {
        (void)m_db.EndTransaction(db::Sql("rollback"));
    }
}

}  // namespace kestrane::analyses
