// The statements the server refused while a run read the policy database,
// gathered by reason: an analysis skips what depended on a failed statement
// and goes on, and the run tells afterwards what it could not read and why.
#pragma once

#include <string>
#include <vector>

namespace kestrane::db {

// One reason the server gave, and how often.
struct StatementFailure {
    std::string sqlState;   // "42501"; empty when the server named none
    std::string message;    // the server's message, first line
    std::string statement;  // the first statement that failed for it
    long long count = 0;
};

// SQLSTATE classes this program names in plain words.
inline constexpr const char* kStatementTimeout = "57014";
inline constexpr const char* kInsufficientPrivilege = "42501";

class FailureLog {
  public:
    // Adds a failed statement under its reason (the SQLSTATE with the message).
    void Add(const std::string& sqlState, const std::string& message, const std::string& statement);
    // Adds every reason of `other`, with its count.
    void Merge(const FailureLog& other);
    // The reasons in the order first seen.
    const std::vector<StatementFailure>& Reasons() const { return m_reasons; }
    // Failed statements, every reason counted.
    long long Total() const { return m_total; }
    bool Empty() const { return m_total == 0; }
    void Clear() {
        m_reasons.clear();
        m_total = 0;
    }

  private:
    void AddCounted(const std::string& sqlState, const std::string& message, const std::string& statement,
                    long long count);

    std::vector<StatementFailure> m_reasons;
    long long m_total = 0;
};

}  // namespace kestrane::db
