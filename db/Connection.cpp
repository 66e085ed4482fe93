#include "db/Connection.h"

#include <libpq-fe.h>

namespace db {
namespace {
const char* OrNull(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }
}  // namespace

void Connection::Deleter::operator()(pg_conn* raw) const { PQfinish(raw); }

Connection Connection::Open(const ConnectParams& p) {
    // The login values by keyword, which is what the login call does too, plus
    // the connect timeout it cannot take. Values are never parsed as a
    // connection string (expand_dbname 0), so a typed name stays a name.
    const std::string timeout = std::to_string(p.connectTimeoutSeconds);
    const char* const keywords[] = {"host", "port",     "options",         "dbname",
                                    "user", "password", "connect_timeout", nullptr};
    const char* const values[] = {OrNull(p.host), OrNull(p.port),     OrNull(p.options), OrNull(p.database),
                                  OrNull(p.user), OrNull(p.password), timeout.c_str(),   nullptr};
    Connection connection;
    connection.m_raw.reset(PQconnectdbParams(keywords, values, 0));
    return connection;
}

bool Connection::Ok() const { return m_raw && PQstatus(m_raw.get()) == CONNECTION_OK; }

bool Connection::Lost() const { return m_raw && PQstatus(m_raw.get()) == CONNECTION_BAD; }

bool Connection::InTransaction() const {
    if (!m_raw) return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_raw.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void CancelHandle::Deleter::operator()(pg_cancel* raw) const { PQfreeCancel(raw); }

CancelHandle::CancelHandle(Connection& connection) {
    if (connection.m_raw) m_raw.reset(PQgetCancel(connection.m_raw.get()));
}

bool CancelHandle::Cancel() const {
    if (!m_raw) return false;
    char why[256];
    return PQcancel(m_raw.get(), why, sizeof why) == 1;
}

std::string Connection::ErrorMessage() const {
    if (!m_raw) return "no connection";
    std::string message = PQerrorMessage(m_raw.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

Result Connection::Wrap(pg_result* raw) {
    if (raw == nullptr) return Result::NoResult(ErrorMessage());
    return Result(raw);
}

Result Connection::Query(const Sql& sql) {
    if (!sql.Valid()) return Result::NotSent("value is not a decimal object ID: " + sql.RejectedValue());
    if (!m_raw) return Result::NoResult("no connection");
    ++m_sent;
    if (m_trace != nullptr) m_trace->push_back(sql.Text());
    return Wrap(PQexec(m_raw.get(), sql.Text().c_str()));
}

Result Connection::QueryParams(Fragment text, const std::vector<std::string>& params) {
    if (!m_raw) return Result::NoResult("no connection");
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param.c_str());
    ++m_sent;
    const std::string statement(text.text);
    if (m_trace != nullptr) m_trace->push_back(statement);
    return Wrap(PQexecParams(m_raw.get(), statement.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
}

Result Connection::ExecuteScript(const std::string& script) {
    if (!m_raw) return Result::NoResult("no connection");
    ++m_sent;
    if (m_trace != nullptr) m_trace->push_back(script);
    return Wrap(PQexec(m_raw.get(), script.c_str()));
}

}  // namespace db
