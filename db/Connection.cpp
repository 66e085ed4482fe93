#include "db/Connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>

#include "db/TlsPeer.h"
#include "db/Transaction.h"

namespace kestrane::db {
namespace {
const char* OrNull(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

std::string& ProgramName() {
    static std::string name;
    return name;
}
}  // namespace

void SetProgramName(std::string name) { ProgramName() = std::move(name); }

void Connection::Deleter::operator()(pg_conn* raw) const { PQfinish(raw); }

namespace {

enum class SocketWait { Ready, NotYet, Failed };

// Waits up to `timeout` for the socket of an attempt in progress to be ready
// for what the library polls for. The library may only take its next step
// on a ready socket.
SocketWait WaitForSocket(pg_conn* raw, PostgresPollingStatusType polling, std::chrono::milliseconds timeout) {
    pollfd descriptor{};
    descriptor.fd = PQsocket(raw);
    if (descriptor.fd < 0) return SocketWait::Failed;
    descriptor.events = polling == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    const int ready = poll(&descriptor, 1, static_cast<int>(timeout.count()));
    if (ready > 0) return SocketWait::Ready;
    return ready == 0 || errno == EINTR ? SocketWait::NotYet : SocketWait::Failed;
}

}  // namespace

Connection Connection::Open(const ConnectParams& p, const std::function<bool()>& stopped) {
    // The login values by keyword, which is what the login call does too, plus
    // the connect timeout it cannot take. Values are never parsed as a
    // connection string (expand_dbname 0), so a typed name stays a name.
    const std::string timeout = std::to_string(p.connectTimeoutSeconds);
    // The program's name goes as the fallback: an application name the
    // administrator set (PGAPPNAME) still wins.
    // A keyword whose value is empty (nullptr) takes the library's default.
    const char* const keywords[] = {"host",
                                    "port",
                                    "options",
                                    "dbname",
                                    "user",
                                    "password",
                                    "connect_timeout",
                                    "fallback_application_name",
                                    "sslmode",
                                    "sslrootcert",
                                    nullptr};
    const char* const values[] = {OrNull(p.host),
                                  OrNull(p.port),
                                  OrNull(p.options),
                                  OrNull(p.database),
                                  OrNull(p.user),
                                  OrNull(p.password),
                                  timeout.c_str(),
                                  OrNull(ProgramName()),
                                  OrNull(p.sslMode),
                                  OrNull(p.sslRootCert),
                                  nullptr};
    Connection connection;
    connection.m_raw.reset(PQconnectStartParams(keywords, values, 0));
    if (!connection.m_raw || PQstatus(connection.m_raw.get()) == CONNECTION_BAD) return connection;

    // The attempt goes on step by step, so a stop is seen within a moment
    // even while the server accepts the connection but never answers. The
    // step-by-step call leaves the connect timeout to its caller.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kStep(50);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(p.connectTimeoutSeconds);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        if (stopped && stopped()) {
            connection.m_raw.reset();
            connection.m_openError = "connection attempt cancelled";
            return connection;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            connection.m_raw.reset();
            connection.m_openError = "timeout expired";
            return connection;
        }
        const SocketWait wait = WaitForSocket(connection.m_raw.get(), polling, std::min(left, kStep));
        if (wait == SocketWait::Failed) {
            connection.m_raw.reset();
            connection.m_openError = "could not wait for the server's answer";
            return connection;
        }
        if (wait == SocketWait::NotYet) continue;
        polling = PQconnectPoll(connection.m_raw.get());
        if (polling == PGRES_POLLING_OK || polling == PGRES_POLLING_FAILED) return connection;
    }
}

bool Connection::Ok() const { return m_raw && PQstatus(m_raw.get()) == CONNECTION_OK; }

bool Connection::Lost() const { return m_raw && (m_sessionEnded || PQstatus(m_raw.get()) == CONNECTION_BAD); }

bool Connection::InTransaction() const {
    const TransactionState state = Transaction();
    return state == TransactionState::InTransaction || state == TransactionState::InFailedTransaction;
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

namespace {
std::string Text(const char* value) { return value != nullptr ? value : ""; }
}  // namespace

std::string Connection::Host() const { return m_raw ? Text(PQhost(m_raw.get())) : ""; }

std::string Connection::Port() const { return m_raw ? Text(PQport(m_raw.get())) : ""; }

std::string Connection::UserName() const { return m_raw ? Text(PQuser(m_raw.get())) : ""; }

bool Connection::BackslashEscapesInStrings() const {
    const char* setting = m_raw ? PQparameterStatus(m_raw.get(), "standard_conforming_strings") : nullptr;
    return setting != nullptr && std::string_view(setting) == "off";
}

TransactionState Connection::Transaction() const {
    if (!m_raw) return TransactionState::Unknown;
    switch (PQtransactionStatus(m_raw.get())) {
        case PQTRANS_IDLE:
            return TransactionState::Idle;
        case PQTRANS_ACTIVE:
            return TransactionState::Active;
        case PQTRANS_INTRANS:
            return TransactionState::InTransaction;
        case PQTRANS_INERROR:
            return TransactionState::InFailedTransaction;
        default:
            return TransactionState::Unknown;
    }
}

std::string Connection::ErrorMessage() const {
    if (!m_openError.empty()) return m_openError;
    if (!m_raw) return "no connection";
    std::string message = PQerrorMessage(m_raw.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

bool Connection::NeedsPassword() const { return m_raw && PQconnectionNeedsPassword(m_raw.get()) == 1; }

std::string Connection::ServerVersion() const {
    return m_raw ? Text(PQparameterStatus(m_raw.get(), "server_version")) : "";
}

std::string Connection::Setting(const char* keyword) const {
    if (!m_raw) return {};
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(m_raw.get()),
                                                                               &PQconninfoFree);
    for (const PQconninfoOption* option = options.get(); option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::string_view(option->keyword) == keyword) return Text(option->val);
    }
    return {};
}

TlsInfo Connection::Tls() const {
    TlsInfo tls;
    if (!m_raw || PQsslInUse(m_raw.get()) != 1) return tls;
    tls.inUse = true;
    tls.protocol = Text(PQsslAttribute(m_raw.get(), "protocol"));
    tls.cipher = Text(PQsslAttribute(m_raw.get(), "cipher"));
    tls.keyBits = Text(PQsslAttribute(m_raw.get(), "key_bits"));
    if (Text(PQsslAttribute(m_raw.get(), "library")) == "OpenSSL")
        tls.peerSubject = PeerCertificateSubject(PQsslStruct(m_raw.get(), "OpenSSL"));
    return tls;
}

int LibraryVersion() { return PQlibVersion(); }

bool SystemTrustStoreSupported() { return LibraryVersion() >= 160000; }

std::string Connection::DatabaseName() const {
    if (!m_raw) return {};
    const char* name = PQdb(m_raw.get());
    return name != nullptr ? name : "";
}

Result Connection::Wrap(pg_result* raw) {
    if (raw == nullptr) return Failure(ErrorMessage());
    // A FATAL error ends the session on the server. Outside pipeline mode the
    // library has seen the connection close by now; in it, the results of
    // the statements behind arrive (aborted) before it looks.
    const char* severity = PQresultErrorField(raw, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity != nullptr &&
        (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
        m_sessionEnded = true;
    }
    return Result(raw, Lost());
}

Result Connection::Failure(std::string why) const {
    return Lost() ? Result::ConnectionLost(std::move(why)) : Result::NoResult(std::move(why));
}

Result Connection::Query(const Sql& sql) {
    if (!sql.Valid())
        return Result::NotSent(std::string("value is not ") + sql.RejectedKind() + ": " +
                               sql.RejectedValue());
    if (!m_raw) return Result::NoResult("no connection");
    KeepSentAhead();
    if (StopRequested()) return Result::NotSent("the run was cancelled");
    ++m_sent;
    if (m_trace != nullptr) m_trace->push_back(sql.Text());
    return AfterStatement(Wrap(PQexec(m_raw.get(), sql.Text().c_str())), sql.Text());
}

RowStream Connection::QueryRows(const Sql& sql) {
    if (!sql.Valid())
        return RowStream(
            Result::NotSent(std::string("value is not ") + sql.RejectedKind() + ": " + sql.RejectedValue()));
    if (!m_raw) return RowStream(Result::NoResult("no connection"));
    KeepSentAhead();
    if (StopRequested()) return RowStream(Result::NotSent("the run was cancelled"));
    ++m_sent;
    if (m_trace != nullptr) m_trace->push_back(sql.Text());
    if (PQsendQuery(m_raw.get(), sql.Text().c_str()) != 1) return RowStream(Failure(ErrorMessage()));
    // Refused, the rows come in one result, which the stream reads the same way.
    (void)PQsetSingleRowMode(m_raw.get());
    return RowStream(*this, false);
}

Result Connection::QueryParams(Fragment text, const std::vector<std::string>& params) {
    if (!m_raw) return Result::NoResult("no connection");
    KeepSentAhead();
    if (StopRequested()) return Result::NotSent("the run was cancelled");
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param.c_str());
    ++m_sent;
    const std::string statement(text.text);
    if (m_trace != nullptr) m_trace->push_back(statement);
    return AfterStatement(Wrap(PQexecParams(m_raw.get(), statement.c_str(), static_cast<int>(values.size()),
                                            nullptr, values.data(), nullptr, nullptr, 0)),
                          statement);
}

void Connection::SendAhead(std::uint64_t pipeline, const std::vector<Sql>& statements) {
    KeepSentAhead();
    // Why nothing is sent, as the one-by-one calls would say it.
    std::string refused;
    bool cancelled = false;
    if (!m_raw) {
        refused = "no connection";
    } else if (StopRequested()) {
        refused = "the run was cancelled";
        cancelled = true;
    } else if (PQenterPipelineMode(m_raw.get()) != 1) {
        refused = ErrorMessage();
    }
    const bool pipelineMode = m_raw && refused.empty();
    for (const Sql& sql : statements) {
        SentAhead& ahead = m_ahead.emplace_back();
        ahead.pipeline = pipeline;
        if (!sql.Valid()) {
            ahead.result = Result::NotSent(std::string("value is not ") + sql.RejectedKind() + ": " +
                                           sql.RejectedValue());
            continue;
        }
        if (!pipelineMode) {
            ahead.result = cancelled ? Result::NotSent(refused) : Failure(refused);
            continue;
        }
        ++m_sent;
        if (m_trace != nullptr) m_trace->push_back(sql.Text());
        if (PQsendQueryParams(m_raw.get(), sql.Text().c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) !=
            1) {
            ahead.result = Failure(ErrorMessage());
            continue;
        }
        // Without a flush request the server keeps the end of each result in
        // its buffer until the next statement's rows push it out.
        (void)PQsendFlushRequest(m_raw.get());
        ahead.inFlight = true;
        ++m_aheadInFlight;
    }
    if (!pipelineMode) return;
    // The sync closes the pipeline and sends what is queued.
    (void)PQpipelineSync(m_raw.get());
    if (m_aheadInFlight == 0) (void)ReadSentAhead();
}

std::deque<Connection::SentAhead>::iterator Connection::ReachSentAhead(std::uint64_t pipeline) {
    if (m_rows != nullptr) m_rows->Close();
    auto it = m_ahead.begin();
    for (; it != m_ahead.end() && it->pipeline != pipeline; ++it) {
        // Results come in the order sent: one of another pipeline that is
        // still on its way is read and kept first.
        if (it->inFlight) {
            it->result = ReadSentAhead();
            it->inFlight = false;
        }
    }
    return it;
}

Result Connection::TakeSentAhead(std::uint64_t pipeline) {
    const auto it = ReachSentAhead(pipeline);
    if (it == m_ahead.end()) return Result();
    Result result = it->inFlight ? ReadSentAhead() : std::move(it->result);
    m_ahead.erase(it);
    return result;
}

RowStream Connection::TakeSentAheadRows(std::uint64_t pipeline) {
    const auto it = ReachSentAhead(pipeline);
    if (it == m_ahead.end()) return RowStream();
    if (!it->inFlight) {
        RowStream kept(std::move(it->result));
        m_ahead.erase(it);
        return kept;
    }
    m_ahead.erase(it);
    --m_aheadInFlight;
    // The statement's results are the next to come: each row comes as a
    // result of its own.
    (void)PQsetSingleRowMode(m_raw.get());
    return RowStream(*this, true);
}

Result Connection::ReadSentAhead() {
    pg_conn* raw = m_raw.get();
    Result result = Failure("no result");
    if (m_aheadInFlight > 0) {
        --m_aheadInFlight;
        pg_result* first = PQgetResult(raw);
        result = Wrap(first);
        // A statement's results end with a null one.
        for (int extra = 0; first != nullptr && extra < 8; ++extra) {
            pg_result* more = PQgetResult(raw);
            if (more == nullptr) break;
            PQclear(more);
        }
    }
    if (m_aheadInFlight == 0) EndPipeline();
    return result;
}

void Connection::EndPipeline() {
    pg_conn* raw = m_raw.get();
    // The sync's own result; then the connection runs statements one by one
    // again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        pg_result* end = PQgetResult(raw);
        if (end == nullptr) break;
        const bool sync = PQresultStatus(end) == PGRES_PIPELINE_SYNC;
        PQclear(end);
        if (sync) break;
    }
    (void)PQexitPipelineMode(raw);
}

void Connection::KeepSentAhead() {
    if (m_rows != nullptr) m_rows->Close();
    for (SentAhead& ahead : m_ahead) {
        if (!ahead.inFlight) continue;
        ahead.result = ReadSentAhead();
        ahead.inFlight = false;
    }
}

namespace {
bool IsCopy(const pg_result* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT;
}
}  // namespace

Result Connection::ExecuteScript(const std::string& script, std::vector<std::string>* commandTags) {
    if (!m_raw) return Result::NoResult("no connection");
    KeepSentAhead();
    if (StopRequested()) return Result::NotSent("the run was cancelled");
    ++m_sent;
    if (m_trace != nullptr) m_trace->push_back(script);
    pg_conn* raw = m_raw.get();
    if (PQsendQuery(raw, script.c_str()) != 1) return Failure(ErrorMessage());
    // The results one by one, as PQexec takes them, keeping the last.
    pg_result* last = nullptr;
    while (pg_result* next = PQgetResult(raw)) {
        if (IsCopy(next)) {
            if (PQresultStatus(next) == PGRES_COPY_IN) {
                // Ending the copy with an error message makes the server fail it.
                (void)PQputCopyEnd(raw, "a script sent as one request has no copy data");
            } else {
                char* row = nullptr;
                while (PQgetCopyData(raw, &row, 0) > 0) PQfreemem(row);
            }
            PQclear(next);
            continue;
        }
        if (commandTags != nullptr) commandTags->emplace_back(PQcmdStatus(next));
        PQclear(last);
        last = next;
        if (PQstatus(raw) == CONNECTION_BAD) break;
    }
    return Wrap(last);
}

namespace {
constexpr Fragment kReadStart = "savepoint read_start";
constexpr Fragment kBackToReadStart = "rollback to savepoint read_start";
}  // namespace

Result Connection::HoldReadStart() {
    m_readStart = false;
    if (Transaction() != TransactionState::InTransaction) return Result::NotSent("no transaction is open");
    Result savepoint = Query(Sql(kReadStart));
    m_readStart = savepoint.CommandOk();
    return savepoint;
}

Result Connection::AfterStatement(Result result, const std::string& statement) {
    // A statement refused while the run is being stopped (its cancel, or one
    // behind it) tells nothing about the database.
    if (result.status() == Status::Failed && !StopRequested() && m_answeredElsewhere == 0) {
        ++m_failed;
        if (m_failureLog != nullptr) m_failureLog->Add(result.SqlState(), result.Error(), statement);
    }
    // Only a statement the server ran and failed leaves the transaction
    // aborted; one never sent, or cut off with the connection, does not.
    if (m_readStart && result.status() == Status::Failed && !StopRequested() &&
        Transaction() == TransactionState::InFailedTransaction) {
        // Not taken back (a cancel reached it, the connection broke): the
        // transaction stays aborted and the next failure tries again. Held
        // off meanwhile, so the statement cannot take itself back.
        m_readStart = false;
        (void)Query(Sql(kBackToReadStart));
        m_readStart = true;
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> Connection::Parameters() const {
    std::vector<std::pair<std::string, std::string>> parameters;
    if (!m_raw) return parameters;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(m_raw.get()),
                                                                               &PQconninfoFree);
    for (const PQconninfoOption* option = options.get(); option != nullptr && option->keyword != nullptr;
         ++option) {
        if (option->val != nullptr && option->val[0] != '\0')
            parameters.emplace_back(option->keyword, option->val);
    }
    return parameters;
}

Connection Connection::OpenWith(const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    Connection connection;
    connection.m_raw.reset(PQconnectdbParams(keywords.data(), values.data(), 0));
    return connection;
}

int Connection::BackendPid() const { return m_raw ? PQbackendPID(m_raw.get()) : 0; }

Result Connection::EndTransaction(const Sql& sql) {
    const std::atomic<bool>* stop = std::exchange(m_stop, nullptr);
    Result result = Query(sql);
    m_stop = stop;
    return result;
}

}  // namespace kestrane::db
