// db::Transaction on a connection of the program's own: however it ends
// (destroyed, rolled back, committed, its script failing or ending it, a
// commit the server refuses, a run being stopped) the session is left in no
// transaction and only a commit keeps the rows; an adopted transaction is
// left to its owner; a read whose failed statements go on keeps its snapshot.
// The statement texts are those the statement pins hold.
#include "db/Transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TestDb.h"

namespace kestrane::db_test {
namespace {

using Stream = std::vector<std::string>;

constexpr const char* kInsert = "insert into kx_marks values (1)";

class TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(policy.Exec("create table kx_marks (n integer)"));
        connection = testsupport::OpenConnection(policy.Name());
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        connection.SetTrace(&sent);
    }
    // Rows committed to kx_marks, as another session sees them.
    std::string Marks() const { return policy.Value("select count(*) from kx_marks"); }
    bool Insert() { return connection.Query(db::Sql(kInsert)).CommandOk(); }
    Stream Take() {
        Stream taken;
        taken.swap(sent);
        return taken;
    }

    testsupport::TestDb policy;
    db::Connection connection;
    Stream sent;
};

struct EndCase {
    const char* name;
    db::TransactionOptions options;
    // Ends the transaction, or leaves it to the destructor.
    std::function<void(db::Transaction&)> end;
    Stream stream;
    const char* marks;
};

const auto kLeave = [](db::Transaction&) {};
const auto kRollback = [](db::Transaction& transaction) { transaction.Rollback(); };
const auto kCommit = [](db::Transaction& transaction) {
    std::string why;
    EXPECT_TRUE(transaction.Commit(why)) << why;
};
constexpr db::TransactionOptions kSerializable{.isolation = db::Isolation::Serializable};

const EndCase kEndCases[] = {
    {"destroyed", {}, kLeave, {"BEGIN", kInsert, "ROLLBACK"}, "0"},
    {"rolled back", {}, kRollback, {"BEGIN", kInsert, "ROLLBACK"}, "0"},
    {"committed", {}, kCommit, {"BEGIN", kInsert, "COMMIT"}, "1"},
    {"serializable, destroyed",
     kSerializable,
     kLeave,
     {"begin isolation level serializable", kInsert, "rollback"},
     "0"},
    {"serializable, committed",
     kSerializable,
     kCommit,
     {"begin isolation level serializable", kInsert, "commit"},
     "1"},
    {"repeatable read, committed",
     {.isolation = db::Isolation::RepeatableRead},
     kCommit,
     {"begin isolation level repeatable read", kInsert, "commit"},
     "1"},
};

TEST_F(TransactionTest, OnlyACommitKeepsTheRowsAndEveryEndLeavesTheSessionIdle) {
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(policy.Exec("truncate kx_marks"));
        {
            db::Transaction transaction(connection, c.options);
            ASSERT_TRUE(transaction.Ok()) << transaction.Begun().Error();
            ASSERT_TRUE(Insert());
            // Nobody else sees the row before the commit.
            EXPECT_EQ(Marks(), "0");
            c.end(transaction);
        }
        EXPECT_EQ(Take(), c.stream);
        EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
        EXPECT_EQ(Marks(), c.marks);
    }
}

TEST_F(TransactionTest, ReadOnlyRejectsAWrite) {
    db::Transaction transaction(connection, {.readOnly = true});
    ASSERT_TRUE(transaction.Ok());
    const db::Result write = connection.Query(db::Sql(kInsert));
    EXPECT_EQ(write.status(), db::Status::Failed);
    EXPECT_EQ(write.SqlState(), "25006");  // read-only transaction
    std::string why;
    EXPECT_FALSE(transaction.Commit(why));
    EXPECT_EQ(why, "the server answered ROLLBACK");
    EXPECT_EQ(Take(), (Stream{"begin read only", kInsert, "commit"}));
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
    EXPECT_EQ(Marks(), "0");
}

// A read whose failed statements go on: each failure is taken back to the
// savepoint made right after BEGIN, and the transaction reads on in the
// snapshot it took. Once the transaction is over, nothing is taken back.
TEST_F(TransactionTest, FailedStatementOfAReadIsTakenBackAloneAndTheSnapshotStays) {
    const db::Sql count("select count(*) from kx_marks");
    const db::Sql fail("select 1/0");
    {
        db::Transaction transaction(
            connection,
            {.isolation = db::Isolation::RepeatableRead, .readOnly = true, .failedReadsGoOn = true});
        ASSERT_TRUE(transaction.Ok()) << transaction.Begun().Error();
        EXPECT_EQ(connection.Query(count).Text(0, 0), "0");
        // Another session commits a row the snapshot must not see.
        ASSERT_TRUE(policy.Exec("insert into kx_marks values (1)"));
        const db::Result failed = connection.Query(fail);
        EXPECT_EQ(failed.status(), db::Status::Failed);
        EXPECT_EQ(failed.SqlState(), "22012");  // division by zero
        EXPECT_EQ(connection.Transaction(), db::TransactionState::InTransaction);
        EXPECT_EQ(connection.Query(count).Text(0, 0), "0");
    }
    EXPECT_EQ(Take(), (Stream{"begin isolation level repeatable read, read only", "savepoint read_start",
                              count.Text(), fail.Text(), "rollback to savepoint read_start", count.Text(),
                              "rollback"}));
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
    EXPECT_EQ(connection.Query(fail).status(), db::Status::Failed);
    EXPECT_EQ(connection.Query(count).Text(0, 0), "1");
    EXPECT_EQ(Take(), (Stream{fail.Text(), count.Text()}));
}

// A second connection that imports the exported snapshot reads what the
// first one reads, not what was committed since; a snapshot that is not one
// is refused before it is sent, and one that was never exported by the server.
TEST_F(TransactionTest, ImportedSnapshotSeesTheExportersStateAndBadOnesAreRefused) {
    const db::Sql count("select count(*) from kx_marks");
    const db::TransactionOptions snapshotRead{.isolation = db::Isolation::RepeatableRead, .readOnly = true};
    db::Transaction exporter(connection, snapshotRead);
    ASSERT_TRUE(exporter.Ok()) << exporter.Begun().Error();
    std::string why;
    const std::string snapshot = exporter.ExportSnapshot(why);
    ASSERT_FALSE(snapshot.empty()) << why;
    ASSERT_TRUE(policy.Exec("insert into kx_marks values (1)"));

    db::Connection second = testsupport::OpenConnection(policy.Name());
    ASSERT_TRUE(second.Ok()) << second.ErrorMessage();
    Stream secondSent;
    second.SetTrace(&secondSent);
    {
        db::TransactionOptions shared = snapshotRead;
        shared.snapshot = snapshot.c_str();
        db::Transaction importer(second, shared);
        ASSERT_TRUE(importer.Ok()) << importer.Begun().Error();
        EXPECT_EQ(second.Query(count).Text(0, 0), "0");
    }
    EXPECT_EQ(secondSent, (Stream{"begin isolation level repeatable read, read only",
                                  "set transaction snapshot '" + snapshot + "'", count.Text(), "rollback"}));

    struct BadCase {
        const char* snapshot;
        bool sent;
    };
    for (const BadCase& bad : {BadCase{"1' or '1", false}, BadCase{"00000000-0000FFFF-1", true}}) {
        SCOPED_TRACE(bad.snapshot);
        secondSent.clear();
        db::TransactionOptions shared = snapshotRead;
        shared.snapshot = bad.snapshot;
        db::Transaction importer(second, shared);
        EXPECT_FALSE(importer.Ok());
        EXPECT_FALSE(importer.Begun().Error().empty());
        EXPECT_EQ(second.Transaction(), db::TransactionState::Idle);
        EXPECT_EQ(secondSent.size(), bad.sent ? 3U : 2U);  // begin, [set], rollback
    }
    EXPECT_EQ(second.Query(count).Text(0, 0), "1");
}

// A commit the server refuses rolls back and says why.
TEST_F(TransactionTest, RefusedCommitRollsBackAndSaysWhy) {
    ASSERT_TRUE(policy.Exec(R"sql(
        create table kx_parents (id integer primary key);
        create table kx_children (parent integer references kx_parents deferrable initially deferred);
    )sql"));
    struct Case {
        const char* name;
        db::Fragment statement;  // run inside the transaction
        const char* why;         // a part of the reason given
    };
    const Case cases[] = {
        {"a deferred constraint fails at the commit", "insert into kx_children values (7)",
         "violates foreign key constraint"},
        {"the commit of a failed transaction answers ROLLBACK", "select 1 / 0",
         "the server answered ROLLBACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Transaction transaction(connection);
        ASSERT_TRUE(transaction.Ok());
        ASSERT_TRUE(Insert());
        (void)connection.Query(db::Sql(c.statement));
        std::string why;
        EXPECT_FALSE(transaction.Commit(why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_FALSE(transaction.Ok());
        EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
        EXPECT_EQ(Marks(), "0");
        EXPECT_EQ(policy.Value("select count(*) from kx_children"), "0");
    }
}

// The script runs as one request inside the transaction; one that fails or
// ends the transaction itself ends it here too.
TEST_F(TransactionTest, ScriptInsideTheTransaction) {
    struct Case {
        const char* name;
        const char* script;
        bool open;  // the transaction stands after the script
        db::Status status;
        Stream stream;
        const char* marks;  // after the transaction went
        // The statement that ended the transaction by its command tag, 0 for none.
        int endedAt = 0;
        const char* endedBy = "";
    };
    const Case cases[] = {
        {"two inserts",
         "insert into kx_marks values (1); insert into kx_marks values (2)",
         true,
         db::Status::CommandOk,
         {"BEGIN", "insert into kx_marks values (1); insert into kx_marks values (2)", "COMMIT"},
         "2"},
        {"a failing statement",
         "insert into kx_marks values (1); select 1 / 0",
         false,
         db::Status::Failed,
         {"BEGIN", "insert into kx_marks values (1); select 1 / 0", "ROLLBACK"},
         "0"},
        {"a commit of its own",
         "insert into kx_marks values (1); commit",
         false,
         db::Status::CommandOk,
         {"BEGIN", "insert into kx_marks values (1); commit"},
         "1",
         2,
         "COMMIT"},
        // The session stands in a transaction again afterwards, but not in
        // the one BEGIN opened: the first insert is committed, the rest is
        // rolled back, and it is told as an end, never as a success.
        {"a commit and a BEGIN of its own",
         "insert into kx_marks values (1); commit; insert into kx_marks values (2); begin",
         false,
         db::Status::CommandOk,
         {"BEGIN", "insert into kx_marks values (1); commit; insert into kx_marks values (2); begin",
          "ROLLBACK"},
         "1",
         2,
         "COMMIT"},
        // A failure after the commit: the session waits in a failed
        // transaction, yet the first insert is committed.
        {"a commit, a BEGIN and a failure",
         "insert into kx_marks values (1); end; begin; select 1 / 0",
         false,
         db::Status::Failed,
         {"BEGIN", "insert into kx_marks values (1); end; begin; select 1 / 0", "ROLLBACK"},
         "1",
         2,
         "COMMIT"},
        {"a rollback of its own",
         "insert into kx_marks values (1); abort; insert into kx_marks values (2)",
         false,
         db::Status::CommandOk,
         {"BEGIN", "insert into kx_marks values (1); abort; insert into kx_marks values (2)"},
         "1",
         2,
         "ROLLBACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(policy.Exec("truncate kx_marks"));
        {
            db::Transaction transaction(connection);
            db::ScriptTransactionEnd ended;
            const db::Result result = transaction.RunScript(c.script, &ended);
            EXPECT_EQ(result.status(), c.status) << result.Error();
            EXPECT_EQ(transaction.Ok(), c.open);
            EXPECT_EQ(ended.happened, c.endedAt != 0);
            EXPECT_EQ(ended.statement, c.endedAt);
            EXPECT_EQ(ended.commandTag, c.endedBy);
            std::string why;
            if (c.open) {
                EXPECT_TRUE(transaction.Commit(why)) << why;
            }
        }
        EXPECT_EQ(Take(), c.stream);
        EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
        EXPECT_EQ(Marks(), c.marks);
    }
}

TEST_F(TransactionTest, AdoptedTransactionIsLeftToItsOwner) {
    EXPECT_FALSE(db::Transaction::Adopt(connection).Ok());  // the session is in no transaction

    db::Transaction outer(connection);
    ASSERT_TRUE(outer.Ok());
    {
        db::Transaction adopted = db::Transaction::Adopt(connection);
        ASSERT_TRUE(adopted.Ok());
        EXPECT_TRUE(adopted.Adopted());
        ASSERT_TRUE(Insert());
        std::string why;
        EXPECT_FALSE(adopted.Commit(why));
        EXPECT_TRUE(adopted.Ok());
        // Moved, the adopted transaction is still only let go.
        db::Transaction moved = std::move(adopted);
        EXPECT_FALSE(adopted.Ok());
        EXPECT_TRUE(moved.Adopted());
        db::Transaction::Adopt(connection).Rollback();
    }
    EXPECT_EQ(connection.Transaction(), db::TransactionState::InTransaction);
    std::string why;
    EXPECT_TRUE(outer.Commit(why)) << why;
    EXPECT_EQ(Take(), (Stream{"BEGIN", kInsert, "COMMIT"}));
    EXPECT_EQ(Marks(), "1");
}

// While the connection's stop flag is set (a run being cancelled) nothing
// begins and no commit is sent, but the rollback is: the session never keeps
// a transaction open.
TEST_F(TransactionTest, StopFlagHoldsBackAllButTheRollback) {
    std::atomic<bool> stop{false};
    connection.SetStopFlag(&stop);
    {
        db::Transaction transaction(connection,
                                    {.isolation = db::Isolation::RepeatableRead, .readOnly = true});
        ASSERT_TRUE(transaction.Ok());
        stop = true;
        EXPECT_EQ(connection.Query(db::Sql("select 1")).status(), db::Status::NotSent);
    }
    EXPECT_EQ(Take(), (Stream{"begin isolation level repeatable read, read only", "rollback"}));
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);

    stop = false;
    {
        db::Transaction transaction(connection);
        ASSERT_TRUE(Insert());
        stop = true;
        std::string why;
        EXPECT_FALSE(transaction.Commit(why));
        EXPECT_EQ(why, "the run was cancelled");
    }
    EXPECT_EQ(Take(), (Stream{"BEGIN", kInsert, "ROLLBACK"}));
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
    EXPECT_EQ(Marks(), "0");

    const db::Transaction held(connection);
    EXPECT_FALSE(held.Ok());
    EXPECT_EQ(held.Begun().status(), db::Status::NotSent);
    EXPECT_TRUE(Take().empty());
}

// A transaction moved into another object ends once, in its new owner.
TEST_F(TransactionTest, MovedTransactionEndsOnce) {
    std::optional<db::Transaction> owner;
    {
        db::Transaction transaction(connection);
        ASSERT_TRUE(Insert());
        owner.emplace(std::move(transaction));
    }
    EXPECT_EQ(Take(), (Stream{"BEGIN", kInsert}));
    EXPECT_EQ(connection.Transaction(), db::TransactionState::InTransaction);
    // Assigning over an open transaction rolls it back first.
    *owner = db::Transaction();
    EXPECT_EQ(Take(), Stream{"ROLLBACK"});
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
    owner.reset();
    EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace kestrane::db_test
