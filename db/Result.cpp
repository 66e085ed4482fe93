/*
 * Turns the client library's raw result into a status, an error text or a command tag once, at
 * construction, and afterwards reads cells straight from the raw result. The three named makers
 * build results that hold no raw one: these have no rows, and their cells read as NULL. Cell
 * readers check the range first, so asking for a cell that is not there gives an empty answer.
 */
#include "db/Result.h"

#include <libpq-fe.h>

namespace kestrane::db {

void Result::Deleter::operator()(pg_result* raw) const { PQclear(raw); }

Result Result::NotSent(std::string why) {
    Result result;
    result.m_status = Status::NotSent;
    result.m_error = std::move(why);
    return result;
}

Result Result::NoResult(std::string why) {
    Result result;
    result.m_status = Status::NoResult;
    result.m_error = std::move(why);
    return result;
}

Result Result::ConnectionLost(std::string why) {
    Result result;
    result.m_status = Status::ConnectionLost;
    result.m_error = std::move(why);
    return result;
}

// A null result leaves the error text empty; the flag alone decides between the two statuses.
Result::Result(pg_result* raw, bool connectionLost) : m_raw(raw) {
    if (raw == nullptr) {
        m_status = connectionLost ? Status::ConnectionLost : Status::NoResult;
        return;
    }
    switch (PQresultStatus(raw)) {
        case PGRES_TUPLES_OK:
            m_status = Status::TuplesOk;
            break;
        case PGRES_COMMAND_OK:
            m_status = Status::CommandOk;
            break;
        case PGRES_EMPTY_QUERY:
            m_status = Status::EmptyQuery;
            break;
        // Every status not named above counts as a failure, PGRES_PIPELINE_ABORTED among them,
        // which the message made up below relies on.
        default:
            m_status = Status::Failed;
            break;
    }
    if (m_status == Status::Failed) {
        m_error = PQresultErrorMessage(raw);
        // The library ends its message with a line break; the message is shown as a text of its own.
        while (!m_error.empty() && (m_error.back() == '\n' || m_error.back() == '\r')) m_error.pop_back();
        // The field is null when the failure carries no SQLSTATE, and a std::string must not be
        // assigned a null pointer.
        if (const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE)) m_sqlState = state;
        // A statement sent ahead behind a failed one comes back without a message.
        if (m_error.empty() && PQresultStatus(raw) == PGRES_PIPELINE_ABORTED) {
            m_error = "not run: a statement sent before it failed";
        }
        // A success that came in before the session ended stays a success.
        if (connectionLost) m_status = Status::ConnectionLost;
    } else {
        m_commandTag = PQcmdStatus(raw);
    }
}

// After Release this gives 0, though the status may still be TuplesOk.
int Result::Rows() const { return m_raw ? PQntuples(m_raw.get()) : 0; }

int Result::Columns() const { return m_raw ? PQnfields(m_raw.get()) : 0; }

bool Result::IntegerColumn(int column) const {
    if (!m_raw || column < 0 || column >= Columns()) return false;
    // The built-in types' fixed identifiers: int8, int2, int4.
    constexpr Oid kInt8 = 20;
    constexpr Oid kInt2 = 21;
    constexpr Oid kInt4 = 23;
    // The type belongs to the column's description, so it is known even when no row came back.
    const Oid type = PQftype(m_raw.get(), column);
    return type == kInt8 || type == kInt2 || type == kInt4;
}

std::string Result::Text(int row, int column) const { return std::string(View(row, column)); }

std::string_view Result::View(int row, int column) const {
    if (!m_raw || row < 0 || column < 0 || row >= Rows() || column >= Columns()) return {};
    // NULL has length 0 here, just like an empty text; only IsNull tells them apart.
    return std::string_view(PQgetvalue(m_raw.get(), row, column),
                            static_cast<std::size_t>(PQgetlength(m_raw.get(), row, column)));
}

bool Result::IsNull(int row, int column) const {
    if (!m_raw || row < 0 || column < 0 || row >= Rows() || column >= Columns()) return true;
    return PQgetisnull(m_raw.get(), row, column) != 0;
}

}  // namespace kestrane::db
