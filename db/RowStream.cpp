#include "db/RowStream.h"

#include <libpq-fe.h>

#include <utility>

#include "db/Connection.h"

namespace kestrane::db {

void RowStream::Deleter::operator()(pg_result* raw) const { PQclear(raw); }

RowStream::RowStream(Result whole) {
    if (whole.TuplesOk()) {
        m_whole = std::move(whole);
    } else {
        m_end = std::move(whole);
    }
}

RowStream::RowStream(Connection& connection, bool sentAhead) : m_db(&connection), m_sentAhead(sentAhead) {
    connection.m_rows = this;
}

RowStream::RowStream(RowStream&& other) noexcept { MoveFrom(other); }

RowStream& RowStream::operator=(RowStream&& other) noexcept {
    if (this != &other) {
        Close();
        MoveFrom(other);
    }
    return *this;
}

void RowStream::MoveFrom(RowStream& other) {
    m_db = std::exchange(other.m_db, nullptr);
    if (m_db != nullptr) m_db->m_rows = this;
    m_sentAhead = other.m_sentAhead;
    m_current = std::move(other.m_current);
    m_last = other.m_last;
    m_whole = std::move(other.m_whole);
    m_row = other.m_row;
    m_end = std::move(other.m_end);
}

bool RowStream::Next() { return Step(true) == Arrival::Row; }

RowStream::Arrival RowStream::NextArrived() { return Step(false); }

RowStream::Arrival RowStream::Step(bool wait) {
    if (m_current && ++m_row < PQntuples(m_current.get())) return Arrival::Row;
    if (m_db == nullptr) {
        if (m_whole.TuplesOk()) {
            if (++m_row < m_whole.Rows()) return Arrival::Row;
            m_end = std::move(m_whole);
            m_whole = Result();
        }
        return Arrival::Over;
    }
    pg_conn* raw = m_db->m_raw.get();
    for (;;) {
        if (m_last) {
            // The rows are over; the last result tells how the statement ended.
            Drain();
            Finish(Result(m_current.release()), true);
            return Arrival::Over;
        }
        // A run being cancelled stops here, between two rows; the cancel
        // request ends the statement on the server, so the rest is short.
        if (m_db->StopRequested()) {
            m_current.reset();
            Drain();
            Finish(Result::NotSent("the run was cancelled"), true);
            return Arrival::Over;
        }
        // Without waiting: only what the library has read, or can read from
        // the socket now, is taken; a broken connection is left to the
        // library's next result to report. The socket is read only when
        // what the library holds has no whole row left: reading it moves
        // what is held, which for every row would cost more than the row.
        if (!wait && PQisBusy(raw) == 1 && PQconsumeInput(raw) == 1 && PQisBusy(raw) == 1) {
            // The row stays where it was: asked again, this step is taken again.
            if (m_current) --m_row;
            return Arrival::Waiting;
        }
        pg_result* next = PQgetResult(raw);
        if (next == nullptr) {
            m_current.reset();
            Finish(m_db->Failure(m_db->ErrorMessage()), true);
            return Arrival::Over;
        }
        m_current.reset(next);
        m_row = 0;
        switch (PQresultStatus(next)) {
            case PGRES_SINGLE_TUPLE:
                return Arrival::Row;
            case PGRES_TUPLES_OK:
                // In single-row mode the last result has no rows; without it
                // (the library refused the mode) it has them all.
                m_last = true;
                if (PQntuples(next) > 0) return Arrival::Row;
                continue;
            default: {
                Result failed = m_db->Wrap(m_current.release());
                Drain();
                Finish(std::move(failed), true);
                return Arrival::Over;
            }
        }
    }
}

void RowStream::Drain() {
    pg_conn* raw = m_db->m_raw.get();
    while (pg_result* more = PQgetResult(raw)) PQclear(more);
}

void RowStream::Finish(Result end, bool terminated) {
    if (!terminated) Drain();
    m_current.reset();
    m_last = false;
    Connection* db = std::exchange(m_db, nullptr);
    db->m_rows = nullptr;
    // The connection now knows whether it broke on the way.
    if (end.status() == Status::Failed && db->Lost()) end = db->Failure(end.Error());
    if (m_sentAhead) {
        if (db->m_aheadInFlight == 0) db->EndPipeline();
        m_end = std::move(end);
    } else {
        // The statement's text is not kept with its rows.
        m_end = db->AfterStatement(std::move(end), std::string());
    }
}

void RowStream::Close() {
    if (m_db == nullptr) {
        m_whole = Result();
        m_current.reset();
        return;
    }
    m_current.reset();
    Finish(Result::NoResult("its rows were dropped before they were read"), false);
}

void RowStream::Abandon(std::string why) {
    m_current.reset();
    m_db->m_rows = nullptr;
    m_db = nullptr;
    m_end = Result::NoResult(std::move(why));
}

std::string_view RowStream::View(int column) const {
    if (!m_current) return m_whole.View(m_row, column);
    if (m_row < 0 || column < 0 || m_row >= PQntuples(m_current.get()) ||
        column >= PQnfields(m_current.get()))
        return {};
    return std::string_view(PQgetvalue(m_current.get(), m_row, column),
                            static_cast<std::size_t>(PQgetlength(m_current.get(), m_row, column)));
}

bool RowStream::IsNull(int column) const {
    if (!m_current) return m_whole.IsNull(m_row, column);
    if (m_row < 0 || column < 0 || m_row >= PQntuples(m_current.get()) ||
        column >= PQnfields(m_current.get()))
        return true;
    return PQgetisnull(m_current.get(), m_row, column) != 0;
}

int RowStream::Columns() const { return m_current ? PQnfields(m_current.get()) : m_whole.Columns(); }

bool RowStream::IntegerColumn(int column) const {
    if (!m_current) return m_whole.IntegerColumn(column);
    if (column < 0 || column >= PQnfields(m_current.get())) return false;
    constexpr Oid kInt8 = 20;
    constexpr Oid kInt2 = 21;
    constexpr Oid kInt4 = 23;
    const Oid type = PQftype(m_current.get(), column);
    return type == kInt8 || type == kInt2 || type == kInt4;
}

}  // namespace kestrane::db
