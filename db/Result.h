// The result of one statement, owned and released exactly once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct pg_result;

namespace kestrane::db {

// How a statement ended. NotSent: a value failed its check and nothing reached
// the server. NoResult: the library gave no result (no connection, out of memory).
// ConnectionLost: the statement failed and the connection is broken after it
// (the server ended the session, the network failed); every later statement
// on the connection fails too.
enum class Status { NotSent, NoResult, CommandOk, TuplesOk, EmptyQuery, Failed, ConnectionLost };

class Result {
  public:
    Result() = default;  // a statement that was never sent
    static Result NotSent(std::string why);
    static Result NoResult(std::string why);
    static Result ConnectionLost(std::string why);
    // Takes ownership. `connectionLost`: the connection was broken after the
    // statement, so a failure reads as Status::ConnectionLost.
    explicit Result(pg_result* raw, bool connectionLost = false);

    Result(Result&&) noexcept = default;
    Result& operator=(Result&&) noexcept = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    Status status() const { return m_status; }
    // A reading statement succeeded.
    bool TuplesOk() const { return m_status == Status::TuplesOk; }
    // A writing statement (or a script) succeeded without rows.
    bool CommandOk() const { return m_status == Status::CommandOk; }
    // The statement failed because the connection is gone.
    bool ConnectionLost() const { return m_status == Status::ConnectionLost; }

    int Rows() const;
    int Columns() const;
    // The column's values are integers (smallint, integer or bigint), as the
    // server orders them.
    bool IntegerColumn(int column) const;
    // The cell as text; NULL and cells out of range read as the empty text.
    std::string Text(int row, int column) const;
    // The same cell without a copy; valid while the result is held.
    std::string_view View(int row, int column) const;
    bool IsNull(int row, int column) const;

    // The server's command tag ("INSERT 0 1", "COMMIT", "ROLLBACK"); empty
    // for a statement that failed or was not sent.
    const std::string& CommandTag() const { return m_commandTag; }

    // Why the statement failed, for logs at debug level and for tests.
    const std::string& Error() const { return m_error; }
    const std::string& SqlState() const { return m_sqlState; }

    // Releases the result now; the object then reads as a result without rows.
    void Release() { m_raw.reset(); }

  private:
    struct Deleter {
        void operator()(pg_result* raw) const;
    };
    std::unique_ptr<pg_result, Deleter> m_raw;
    Status m_status = Status::NotSent;
    std::string m_error;
    std::string m_sqlState;
    std::string m_commandTag;
};

}  // namespace kestrane::db
