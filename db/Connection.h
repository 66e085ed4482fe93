// The one connection to the policy database, and the way every statement is run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/Result.h"
#include "db/Sql.h"

struct pg_conn;
struct pg_cancel;

namespace db {

// The seven values of the library's login call, in its order.
struct ConnectParams {
    std::string host;
    std::string port;
    std::string options;
    std::string terminal;
    std::string database;
    std::string user;
    std::string password;
    // Seconds to wait for the server before the attempt fails, so an
    // unreachable server cannot freeze the caller.
    int connectTimeoutSeconds = 10;
};

class Connection;

// Asks the server to cancel the statement a connection is running. Made on
// the thread that owns the connection; Cancel() may then be called from any
// other thread (or a signal handler) while that statement runs.
class CancelHandle {
  public:
    CancelHandle() = default;  // cancels nothing
    explicit CancelHandle(Connection& connection);
    CancelHandle(CancelHandle&&) noexcept = default;
    CancelHandle& operator=(CancelHandle&&) noexcept = default;
    CancelHandle(const CancelHandle&) = delete;
    CancelHandle& operator=(const CancelHandle&) = delete;

    // Sends the cancel request; false when it could not be sent.
    bool Cancel() const;

  private:
    struct Deleter {
        void operator()(pg_cancel* raw) const;
    };
    std::unique_ptr<pg_cancel, Deleter> m_raw;
};

class Connection {
  public:
    Connection() = default;  // no connection
    // Opens a connection; Ok() tells whether it is usable.
    static Connection Open(const ConnectParams& params);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Usable exactly when the library reports the connection as made.
    bool Ok() const;
    // True when the connection was made once but is now broken (the server
    // ended the session, the network failed): every later statement fails.
    bool Lost() const;
    // True while a transaction block is open on the connection, also one that
    // a failed statement has aborted and that still waits for its end.
    bool InTransaction() const;
    // The library's message about the connection (why it failed).
    std::string ErrorMessage() const;
    // Closes the connection; afterwards Ok() is false.
    void Close() { m_raw.reset(); }

    // Runs one statement. An invalid statement (a value failed its check) is
    // not sent and comes back as Status::NotSent.
    Result Query(const Sql& sql);
    // Runs one fixed statement text with values as bound text parameters.
    Result QueryParams(Fragment text, const std::vector<std::string>& params);
    // Sends a whole script as one request: Repair and the filter restore, whose
    // job is to run exactly the text the administrator sees.
    Result ExecuteScript(const std::string& script);

    // Statements sent to the server since the connection was opened.
    long long StatementsSent() const { return m_sent; }
    // From now on appends the text of every statement sent (as sent, without
    // its parameters) to `trace`; nullptr stops it. The caller keeps `trace`
    // alive while it is set.
    void SetTrace(std::vector<std::string>* trace) { m_trace = trace; }

  private:
    friend class CancelHandle;
    struct Deleter {
        void operator()(pg_conn* raw) const;
    };
    Result Wrap(struct pg_result* raw);

    std::unique_ptr<pg_conn, Deleter> m_raw;
    long long m_sent = 0;
    std::vector<std::string>* m_trace = nullptr;
};

}  // namespace db
