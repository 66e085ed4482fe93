#include "analyses/Snapshot.h"

#include "db/Connection.h"

namespace kestrane::analyses {

bool Snapshot::Open() {
    if (m_broken) return false;
    if (m_transaction.Ok()) return true;
    // Without the snapshot the facts are asked one by one.
    const db::FailureAnsweredElsewhere fallback(m_db);
    m_transaction =
        m_db.InTransaction()
            ? db::Transaction::Adopt(m_db)
            : db::Transaction(m_db, {.isolation = db::Isolation::RepeatableRead, .readOnly = true});
    if (m_transaction.Ok()) return true;
    m_broken = true;
    return false;
}

void Snapshot::ReadAhead(const std::vector<db::Sql>& statements) {
    if (!Open()) return;
    m_pipeline.Send(statements);
    for (const db::Sql& sql : statements) m_ahead.push_back(sql.Text());
}

bool Snapshot::Read(const db::Sql& sql, db::Result& result) {
    if (!Open()) return false;
    // A read that fails ends the snapshot; its facts are asked one by one.
    const db::FailureAnsweredElsewhere fallback(m_db);
    if (!m_ahead.empty() && m_ahead.front() == sql.Text()) {
        m_ahead.pop_front();
        result = m_pipeline.Take();
    } else {
        result = m_db.Query(sql);
    }
    if (result.TuplesOk()) return true;
    m_broken = true;
    End();
    return false;
}

bool Snapshot::ReadRows(const db::Sql& sql, const std::function<void(const db::RowStream&)>& row,
                        db::Result* end) {
    if (!Open()) return false;
    const db::FailureAnsweredElsewhere fallback(m_db);
    std::optional<db::RowStream> ahead = TakeAheadRows(sql);
    db::RowStream rows = ahead ? std::move(*ahead) : m_db.QueryRows(sql);
    return FinishRows(rows, row, end);
}

std::optional<db::RowStream> Snapshot::TakeAheadRows(const db::Sql& sql) {
    if (m_broken || m_ahead.empty() || m_ahead.front() != sql.Text()) return std::nullopt;
    m_ahead.pop_front();
    return m_pipeline.TakeRows();
}

bool Snapshot::FinishRows(db::RowStream& rows, const std::function<void(const db::RowStream&)>& row,
                          db::Result* end) {
    // A read that fails ends the snapshot; its facts are asked one by one.
    const db::FailureAnsweredElsewhere fallback(m_db);
    while (rows.Next()) row(rows);
    if (rows.End().TuplesOk()) {
        if (end != nullptr) *end = rows.TakeEnd();
        return true;
    }
    m_broken = true;
    End();
    return false;
}

void Snapshot::End() {
    // Results sent ahead and never read are dropped, a row at a time; the
    // server has run or skipped their statements by the time the
    // transaction ends.
    for (; !m_ahead.empty(); m_ahead.pop_front()) (void)m_pipeline.TakeRows();
    // An adopted transaction is only let go.
    m_transaction.Rollback();
}

}  // namespace kestrane::analyses
