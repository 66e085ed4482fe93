#include "db/FailureLog.h"

namespace kestrane::db {

void FailureLog::Add(const std::string& sqlState, const std::string& message, const std::string& statement) {
    // The server's detail and hint lines follow the first; the reason is the first line.
    std::string first = message.substr(0, message.find('\n'));
    // The library puts the severity before the server's words.
    if (first.starts_with("ERROR:")) first.erase(0, first.find_first_not_of(' ', 6));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
    AddCounted(sqlState, first, statement, 1);
}

void FailureLog::Merge(const FailureLog& other) {
    for (const StatementFailure& failure : other.m_reasons)
        AddCounted(failure.sqlState, failure.message, failure.statement, failure.count);
}

void FailureLog::AddCounted(const std::string& sqlState, const std::string& message,
                            const std::string& statement, long long count) {
    m_total += count;
    for (StatementFailure& known : m_reasons) {
        if (known.sqlState == sqlState && known.message == message) {
            known.count += count;
            return;
        }
    }
    m_reasons.push_back({sqlState, message, statement, count});
}

}  // namespace kestrane::db
