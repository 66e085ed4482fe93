// A transaction on the session as an object: begun when it is made, rolled
// back when it goes unless it was committed, so no path of the program can
// leave one open on the window's session.
#pragma once

#include <string>

#include "db/Result.h"

namespace kestrane::db {

class Connection;

// A statement of a script that ended the transaction it ran in, or began
// one of its own, as the server's command tag of it names it.
struct ScriptTransactionEnd {
    bool happened = false;
    // The first such statement, counted from 1 among those the server
    // answered, and its tag ("COMMIT", "ROLLBACK", "BEGIN"...); 0 and empty
    // when no tag said so but the script left the session idle.
    int statement = 0;
    std::string commandTag;
};

// How a transaction sees the rows of others.
enum class Isolation {
    ServerDefault,   // whatever the server's default_transaction_isolation says
    RepeatableRead,  // every statement sees the snapshot the first one took
    Serializable,
};

struct TransactionOptions {
    Isolation isolation = Isolation::ServerDefault;
    // Every statement that writes fails.
    bool readOnly = false;
    // For a transaction that only reads: a statement that fails inside it is
    // taken back alone, so the statements after it still run (the savepoint
    // "read_start" right after BEGIN, and "rollback to savepoint read_start"
    // after each failure; Connection::HoldReadStart).
    bool failedReadsGoOn = false;
    // A snapshot another session exported (Transaction::ExportSnapshot): the
    // transaction sees exactly what that one sees ("set transaction snapshot
    // '...'" right after BEGIN), so several connections can read one state of
    // the database side by side. Needs RepeatableRead or Serializable. Read
    // only while the transaction begins.
    const char* snapshot = nullptr;
};

// Move-only. The connection outlives the transaction and is not moved while
// it stands. The statement texts are those the program has always sent: a
// transaction with the server's defaults (Repair) sends "BEGIN", "COMMIT" and
// "ROLLBACK"; one with options (the analyses' snapshot) sends them in lower
// case, its BEGIN naming the options ("begin isolation level repeatable
// read, read only"), and with failedReadsGoOn its savepoint after it.
class Transaction {
  public:
    Transaction() = default;  // holds no transaction
    // Sends BEGIN (and the savepoint). Ok() tells whether the transaction
    // began; when it did not, Begun() says why and the session is left in no
    // transaction.
    explicit Transaction(Connection& connection, TransactionOptions options = {});
    // Takes the transaction already open on the session (a repair preview's)
    // without beginning one: statements run inside it, and this object
    // neither commits nor rolls it back, not even when it goes. Ok() is false
    // when the session is in no transaction.
    static Transaction Adopt(Connection& connection);

    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The object holds a transaction: it began (or was adopted) and has not
    // been ended here. A statement that failed inside it does not change
    // this; the session then waits for the rollback.
    bool Ok() const { return m_state == State::Owned || m_state == State::Adopted; }
    bool Adopted() const { return m_state == State::Adopted; }
    // The BEGIN's result: why the transaction did not begin. A result never
    // sent for an adopted transaction or one never begun.
    const Result& Begun() const { return m_begun; }

    // Sends `script` as one request inside the transaction (what Repair
    // runs) and returns the script's result. When the script failed, or
    // ended the transaction itself, the transaction is over: an owned one is
    // rolled back (if the session is still in it), an adopted one let go, and
    // Ok() turns false. Without a transaction nothing is sent.
    // With `ended`, it tells whether a statement of the script ended or
    // opened a transaction of its own, by the command tags the server
    // answered: then what the script ran before may have been committed, and
    // whatever transaction stands afterwards is not this one.
    Result RunScript(const std::string& script, ScriptTransactionEnd* ended = nullptr);

    // Commits. True only when the server answered COMMIT and the session is
    // idle again; otherwise `why` says what happened and the transaction is
    // rolled back. Ok() is false afterwards. An adopted transaction is its
    // owner's to commit: false, nothing sent, and it stays adopted.
    bool Commit(std::string& why);
    // Rolls back an owned transaction; an adopted one is only let go. The
    // rollback is sent also while the connection's stop flag is set, and
    // sent again (up to three times in all) while the session still stands
    // in the transaction, as a cancel request that reaches the server while
    // it parses the rollback fails that statement itself.
    void Rollback();

    // Exports the snapshot this transaction reads, for others to share
    // (TransactionOptions::snapshot) while it stays open. Empty, with `why`
    // set, when the server refused or no transaction is held.
    std::string ExportSnapshot(std::string& why);

  private:
    enum class State { None, Owned, Adopted };

    // Failed statements abort the transaction again, ahead of its end.
    void LetGoReadStart();

    Connection* m_db = nullptr;
    State m_state = State::None;
    // Ends in capitals ("COMMIT", "ROLLBACK"), as the server-default BEGIN.
    bool m_capitals = true;
    // The connection takes failed statements back to "read_start".
    bool m_readStart = false;
    Result m_begun;
};

}  // namespace kestrane::db
