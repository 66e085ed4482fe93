// The one connection to the policy database, and the way every statement is run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/FailureLog.h"
#include "db/Result.h"
#include "db/RowStream.h"
#include "db/Sql.h"

struct pg_conn;
struct pg_cancel;

namespace kestrane::db {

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
    // The library's sslmode ("prefer", "require", "verify-full", ...) and the
    // file of the certificate authorities that vouch for the server
    // (sslrootcert; "system" for the system's trust store where the library
    // supports it). Empty: the library's own default, so PGSSLMODE,
    // PGSSLROOTCERT and a service file's settings apply.
    std::string sslMode{};
    std::string sslRootCert{};
};

// What encrypts a connection: nothing (inUse false), or TLS with the
// library's words for it.
struct TlsInfo {
    bool inUse = false;
    std::string protocol;  // "TLSv1.3"
    std::string cipher;    // "TLS_AES_256_GCM_SHA384"
    std::string keyBits;   // "256"
    // The server certificate's subject ("/CN=db.example.org"), empty when it
    // cannot be read.
    std::string peerSubject;
};

// The client library's version as a number (150005 for 15.5).
int LibraryVersion();
// The library takes sslrootcert=system (the operating system's trust store):
// from version 16 on.
bool SystemTrustStoreSupported();

class Connection;

// The name this program's sessions show in the server's activity view and
// log ("kestrane", "kestrane-cli"), so an administrator sees who holds a lock
// or ran a repair. Set once at start-up, before any connection is opened.
void SetProgramName(std::string name);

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

// Where the session stands with respect to a transaction.
enum class TransactionState { Idle, Active, InTransaction, InFailedTransaction, Unknown };

class Connection {
  public:
    Connection() = default;  // no connection
    // Opens a connection; Ok() tells whether it is usable. The attempt gives
    // up after the params' connect timeout, and at once when `stopped` (asked
    // every few milliseconds while the server has not answered) returns true.
    static Connection Open(const ConnectParams& params, const std::function<bool()>& stopped = {});

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Usable exactly when the library reports the connection as made.
    bool Ok() const;
    // True when the connection was made once but is now broken (the server
    // ended the session, which a statement's FATAL error tells at once, or
    // the network failed): every later statement fails, as
    // Status::ConnectionLost.
    bool Lost() const;
    // True while a transaction block is open on the connection, also one that
    // a failed statement has aborted and that still waits for its end.
    bool InTransaction() const;
    // The library's message about the connection (why it failed).
    std::string ErrorMessage() const;
    // The attempt failed because the server asked for a password and none
    // was given (neither typed nor found in the password or service file).
    bool NeedsPassword() const;
    // Whether and how the connection is encrypted.
    TlsInfo Tls() const;
    // The server's version as it reports it ("15.5"); empty without a connection.
    std::string ServerVersion() const;
    // The value the connection was made with for one of the library's
    // keywords ("sslmode"); empty when it has none.
    std::string Setting(const char* keyword) const;
    // Closes the connection; afterwards Ok() is false.
    void Close() {
        if (m_rows != nullptr) m_rows->Abandon("the connection was closed");
        m_raw.reset();
        m_openError.clear();
        m_ahead.clear();
        m_aheadInFlight = 0;
        m_sessionEnded = false;
        m_readStart = false;
    }

    // The values the connection was made with, as the library reports them
    // (empty without a connection).
    std::string Host() const;
    std::string Port() const;
    std::string DatabaseName() const;
    std::string UserName() const;
    TransactionState Transaction() const;
    // The server reads a backslash in a plain '...' string as an escape (its
    // setting standard_conforming_strings is off).
    bool BackslashEscapesInStrings() const;

    // Runs one statement. An invalid statement (a value failed its check) is
    // not sent and comes back as Status::NotSent.
    Result Query(const Sql& sql);
    // Runs one reading statement whose rows are taken one at a time as they
    // arrive (see RowStream), for a list too long to hold whole. Refused as
    // Query refuses (NotSent, NoResult), the stream has no rows and its End()
    // says why.
    RowStream QueryRows(const Sql& sql);
    // Runs one fixed statement text with values as bound text parameters.
    Result QueryParams(Fragment text, const std::vector<std::string>& params);
    // Sends a whole script as one request: Repair and the filter restore, whose
    // job is to run exactly the text the administrator sees. The result is the
    // last statement's, or the failing one's. A COPY in the script gets no
    // data: one from the client fails (and with it the request), the rows of
    // one to the client are read and dropped. With `commandTags`, the command
    // tag of each statement the server answered ("INSERT 0 1", "COMMIT", ""
    // for a failure) is appended to it, in order: the server's own account of
    // what the request ran.
    Result ExecuteScript(const std::string& script, std::vector<std::string>* commandTags = nullptr);

    // While `*stop` is true no statement is sent: each comes back NotSent. A
    // run that is being cancelled thus ends after the statement in flight,
    // whatever it meant to run next. nullptr removes the flag.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // The stop flag is set: work done on the connection's behalf that takes
    // long without a statement (sorting what was read) ends too.
    bool StopRequested() const { return m_stop != nullptr && m_stop->load(std::memory_order_relaxed); }
    // Runs a statement that ends a transaction ("rollback"): it is sent also
    // while the stop flag is set, since holding it back would leave the
    // transaction open on the session.
    Result EndTransaction(const Sql& sql);

    // Inside a transaction that only reads: makes the savepoint "read_start"
    // and from then on takes the transaction back to it ("rollback to
    // savepoint read_start") right after every statement of Query or
    // QueryParams that fails on the server. The failed statement costs only
    // itself; the transaction goes on, still reading the snapshot it took,
    // and the next statement runs as it would on its own. Everything since
    // the savepoint is undone each time, hence only for reads. While the stop
    // flag is set nothing is taken back: the run ends with its transaction.
    // Returns the savepoint's result; nothing is held unless it succeeded.
    Result HoldReadStart();
    // Failed statements abort the transaction again. Sends nothing: the
    // transaction's end drops the savepoint.
    void LetGoReadStart() { m_readStart = false; }

    // The values the connection was made with, every one the library knows
    // (the password included: keep them in memory only), and a new
    // connection made with them: a second, short-lived session to the same
    // database (Repair asks it who holds the lock it waits for).
    std::vector<std::pair<std::string, std::string>> Parameters() const;
    static Connection OpenWith(const std::vector<std::pair<std::string, std::string>>& parameters);
    // The process id of the session on the server; 0 without a connection.
    int BackendPid() const;

    // Statements sent to the server since the connection was opened.
    long long StatementsSent() const { return m_sent; }
    // From now on appends the text of every statement sent (as sent, without
    // its parameters) to `trace`; nullptr stops it. The caller keeps `trace`
    // alive while it is set.
    void SetTrace(std::vector<std::string>* trace) { m_trace = trace; }

    // Statements of Query and QueryParams the server refused since the
    // connection was opened; one a stop cut off (the run is being cancelled)
    // is not counted, nor one a FailureAnsweredElsewhere stands for.
    long long FailedStatements() const { return m_failed; }
    // From now on adds each statement counted so to `log` under the server's
    // reason; nullptr stops it. Returns the log set before, for the caller to
    // set again. The caller keeps `log` alive while it is set.
    FailureLog* SetFailureLog(FailureLog* log) { return std::exchange(m_failureLog, log); }

  private:
    friend class CancelHandle;
    friend class FailureAnsweredElsewhere;
    friend class Pipeline;
    friend class RowStream;
    struct Deleter {
        void operator()(pg_conn* raw) const;
    };
    // The result of a statement just run; a failure on a connection that is
    // broken now reads as Status::ConnectionLost.
    Result Wrap(struct pg_result* raw);
    // A statement that got no result, for `why`.
    Result Failure(std::string why) const;
    // Takes the transaction back to "read_start" when `result` failed on the
    // server while it is held (HoldReadStart); returns `result`.
    Result AfterStatement(Result result, const std::string& statement);

    // The statements sent ahead (db::Pipeline). Each batch goes out in
    // pipeline mode; the connection keeps the results of every pipeline on it
    // in the order sent, since any other statement must first read those
    // still in flight. `pipeline` names the Pipeline a statement belongs to.
    void SendAhead(std::uint64_t pipeline, const std::vector<Sql>& statements);
    // The result of the oldest statement of `pipeline` not yet taken (one
    // that was never sent when there is none). Results of other pipelines
    // that come in before it are kept.
    Result TakeSentAhead(std::uint64_t pipeline);
    // The same statement's rows, one at a time.
    RowStream TakeSentAheadRows(std::uint64_t pipeline);
    // Reads the result of the oldest statement still in flight; after the
    // last one the connection leaves pipeline mode.
    Result ReadSentAhead();
    // Reads the pipeline's end (its sync) and leaves pipeline mode, once no
    // statement of it is in flight.
    void EndPipeline();
    // Closes the open RowStream, then reads and keeps every result still in
    // flight, so the connection is free.
    void KeepSentAhead();

    // A statement sent ahead: its result, or still on its way.
    struct SentAhead {
        std::uint64_t pipeline = 0;
        bool inFlight = false;
        Result result;
    };

    // Closes the open RowStream, then finds the oldest statement of
    // `pipeline` not yet taken, reading and keeping the results of other
    // pipelines that come in before it; the end when there is none.
    std::deque<SentAhead>::iterator ReachSentAhead(std::uint64_t pipeline);

    std::unique_ptr<pg_conn, Deleter> m_raw;
    std::deque<SentAhead> m_ahead;
    std::size_t m_aheadInFlight = 0;
    // The stream whose rows are still to come, if any.
    RowStream* m_rows = nullptr;
    std::uint64_t m_lastPipeline = 0;
    // A statement failed with a FATAL error: the server ended the session.
    bool m_sessionEnded = false;
    long long m_sent = 0;
    std::vector<std::string>* m_trace = nullptr;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_readStart = false;
    long long m_failed = 0;
    FailureLog* m_failureLog = nullptr;
    // FailureAnsweredElsewhere objects standing.
    int m_answeredElsewhere = 0;
    // Why Open gave up on its own (the attempt timed out or was stopped); the
    // library's message otherwise.
    std::string m_openError;
};

// While one stands, a statement the server refuses on the connection is
// neither counted nor logged as a failure: its caller asks for the same
// facts another way (a snapshot read that fails falls back to the
// statements that ask one object at a time, which count their own).
class FailureAnsweredElsewhere {
  public:
    explicit FailureAnsweredElsewhere(Connection& db) : m_db(db) { ++m_db.m_answeredElsewhere; }
    ~FailureAnsweredElsewhere() { --m_db.m_answeredElsewhere; }
    FailureAnsweredElsewhere(const FailureAnsweredElsewhere&) = delete;
    FailureAnsweredElsewhere& operator=(const FailureAnsweredElsewhere&) = delete;

  private:
    Connection& m_db;
};

}  // namespace kestrane::db
