#include "db/Transaction.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace kestrane::db {
namespace {

Sql BeginStatement(const TransactionOptions& options) {
    if (options.isolation == Isolation::ServerDefault && !options.readOnly) return Sql("BEGIN");
    Sql begin("begin");
    if (options.isolation == Isolation::RepeatableRead) begin += " isolation level repeatable read";
    if (options.isolation == Isolation::Serializable) begin += " isolation level serializable";
    if (options.readOnly) {
        if (options.isolation != Isolation::ServerDefault) begin += ",";
        begin += " read only";
    }
    return begin;
}

}  // namespace

Transaction::Transaction(Connection& connection, TransactionOptions options)
    : m_db(&connection), m_capitals(options.isolation == Isolation::ServerDefault && !options.readOnly) {
    m_begun = connection.Query(BeginStatement(options));
    m_state = State::Owned;
    // A BEGIN that failed (or was not sent) leaves no transaction behind.
    if (!m_begun.CommandOk() || connection.Transaction() != TransactionState::InTransaction) {
        Rollback();
        return;
    }
    if (options.snapshot != nullptr) {
        Result imported = connection.Query(Sql("set transaction snapshot ").SnapshotId(options.snapshot));
        if (!imported.CommandOk()) {
            m_begun = std::move(imported);
            Rollback();
            return;
        }
    }
    if (!options.failedReadsGoOn) return;
    Result savepoint = connection.HoldReadStart();
    m_readStart = savepoint.CommandOk();
    if (m_readStart) return;
    // Without its savepoint the transaction is not what was asked for.
    m_begun = std::move(savepoint);
    Rollback();
}

Transaction Transaction::Adopt(Connection& connection) {
    Transaction adopted;
    adopted.m_db = &connection;
    if (connection.InTransaction()) adopted.m_state = State::Adopted;
    return adopted;
}

Transaction::~Transaction() { Rollback(); }

Transaction::Transaction(Transaction&& other) noexcept
    : m_db(other.m_db),
      m_state(std::exchange(other.m_state, State::None)),
      m_capitals(other.m_capitals),
      m_readStart(std::exchange(other.m_readStart, false)),
      m_begun(std::move(other.m_begun)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        Rollback();
        m_db = other.m_db;
        m_state = std::exchange(other.m_state, State::None);
        m_capitals = other.m_capitals;
        m_readStart = std::exchange(other.m_readStart, false);
        m_begun = std::move(other.m_begun);
    }
    return *this;
}

Result Transaction::RunScript(const std::string& script, ScriptTransactionEnd* ended) {
    if (!Ok()) return Result::NotSent("no transaction is open");
    // Every tag a transaction command can have; ROLLBACK TO SAVEPOINT shares
    // "ROLLBACK" and is taken as an end too, since the tag cannot tell them apart.
    static constexpr std::array<std::string_view, 7> kTransactionTags = {
        "BEGIN",           "START TRANSACTION", "COMMIT", "ROLLBACK", "PREPARE TRANSACTION",
        "COMMIT PREPARED", "ROLLBACK PREPARED"};
    std::vector<std::string> tags;
    Result result = m_db->ExecuteScript(script, &tags);
    ScriptTransactionEnd end;
    for (std::size_t i = 0; i < tags.size() && !end.happened; ++i) {
        if (std::find(kTransactionTags.begin(), kTransactionTags.end(), tags[i]) != kTransactionTags.end()) {
            end = {true, static_cast<int>(i) + 1, tags[i]};
        }
    }
    const bool ran = result.CommandOk() || result.TuplesOk();
    const TransactionState state = m_db->Transaction();
    // A script that ran and left the session idle ended the transaction,
    // whatever its tags said.
    if (ran && state == TransactionState::Idle) end.happened = true;
    if (ended != nullptr) *ended = end;
    // Still in the transaction BEGIN opened: nothing in the script ended it.
    if (!ran || end.happened || state != TransactionState::InTransaction) {
        Rollback();
    }
    return result;
}

bool Transaction::Commit(std::string& why) {
    if (m_state != State::Owned) {
        why = Adopted() ? "the transaction is committed by its owner" : "no transaction is open";
        return false;
    }
    LetGoReadStart();
    // A COMMIT of a failed transaction answers "ROLLBACK" with a success status.
    const Result commit = m_db->Query(m_capitals ? Sql("COMMIT") : Sql("commit"));
    const bool committed = commit.CommandOk() && commit.CommandTag() == "COMMIT" &&
                           m_db->Transaction() == TransactionState::Idle;
    if (committed) {
        m_state = State::None;
        return true;
    }
    why = commit.Error().empty() ? "the server answered " + commit.CommandTag() : commit.Error();
    Rollback();
    return false;
}

std::string Transaction::ExportSnapshot(std::string& why) {
    if (!Ok()) {
        why = "no transaction is open";
        return {};
    }
    // A refused export leaves the caller reading on one connection.
    const FailureAnsweredElsewhere fallback(*m_db);
    const Result exported = m_db->Query(Sql("select pg_export_snapshot()"));
    if (!exported.TuplesOk() || exported.Rows() != 1 || exported.IsNull(0, 0)) {
        why = exported.Error().empty() ? "the server exported no snapshot" : exported.Error();
        return {};
    }
    return exported.Text(0, 0);
}

void Transaction::LetGoReadStart() {
    if (std::exchange(m_readStart, false)) m_db->LetGoReadStart();
}

void Transaction::Rollback() {
    if (std::exchange(m_state, State::None) != State::Owned) return;
    // A rollback that fails must not be taken back to the savepoint.
    LetGoReadStart();
    const Sql rollback = m_capitals ? Sql("ROLLBACK") : Sql("rollback");
    for (int attempt = 0; attempt < 3 && m_db->InTransaction(); ++attempt) {
        (void)m_db->EndTransaction(rollback);
    }
}

}  // namespace kestrane::db
