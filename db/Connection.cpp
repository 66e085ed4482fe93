#include "db/Connection.h"

#include <libpq-fe.h>

namespace db {
namespace {
const char* OrNull(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }
}  // namespace

void Connection::Deleter::operator()(pg_conn* raw) const { PQfinish(raw); }

Connection Connection::Open(const ConnectParams& p) {
    Connection connection;
    connection.m_raw.reset(PQsetdbLogin(OrNull(p.host), OrNull(p.port), OrNull(p.options), OrNull(p.terminal),
                                        OrNull(p.database), OrNull(p.user), OrNull(p.password)));
    return connection;
}

bool Connection::Ok() const { return m_raw && PQstatus(m_raw.get()) == CONNECTION_OK; }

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
