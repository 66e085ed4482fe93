// Statements sent ahead on one connection (db::Pipeline): their results come
// back in the order sent, whatever else the connection runs in between, a
// failed one leaves those behind it unrun, each pipeline takes only its own,
// and the connection then runs statements one by one again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Pipeline.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TestDb.h"

namespace kestrane::sources_test {
namespace {

std::string FirstCell(const db::Result& result) { return result.TuplesOk() ? result.Text(0, 0) : "failed"; }

class SendAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        connection = testsupport::OpenConnection(policy.Name());
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
    }

    testsupport::TestDb policy;
    db::Connection connection;
};

TEST_F(SendAheadTest, ResultsComeInTheOrderSentAlsoAroundAnotherStatement) {
    std::vector<std::string> trace;
    connection.SetTrace(&trace);
    db::Pipeline ahead(connection);
    ahead.Send({db::Sql("select 1"), db::Sql("select 2"), db::Sql("select 3")});
    EXPECT_EQ(FirstCell(ahead.Take()), "1");
    // Another statement first reads and keeps the two results still on their way.
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 42"))), "42");
    EXPECT_EQ(ahead.Pending(), 2u);
    EXPECT_EQ(FirstCell(ahead.Take()), "2");
    EXPECT_EQ(FirstCell(ahead.Take()), "3");
    EXPECT_EQ(ahead.Take().status(), db::Status::NotSent);
    EXPECT_EQ(trace, (std::vector<std::string>{"select 1", "select 2", "select 3", "select 42"}));

    // Taken one by one, the last result ends the pipeline: the connection
    // runs a plain statement, a transaction and a script again.
    ahead.Send({db::Sql("select 4"), db::Sql("select 5")});
    EXPECT_EQ(FirstCell(ahead.Take()), "4");
    EXPECT_EQ(FirstCell(ahead.Take()), "5");
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 6"))), "6");
    EXPECT_EQ(FirstCell(connection.ExecuteScript("select 7; select 8")), "8");
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
}

// Two pipelines on one connection: each takes its own results in its own
// order, however their batches and takes interleave; one that goes with
// results untaken leaves the connection free.
TEST_F(SendAheadTest, EachPipelineTakesItsOwnResults) {
    db::Pipeline first(connection);
    {
        db::Pipeline second(connection);
        first.Send({db::Sql("select 1"), db::Sql("select 2")});
        second.Send({db::Sql("select 10"), db::Sql("select 20")});
        first.Send({db::Sql("select 3")});
        EXPECT_EQ(FirstCell(second.Take()), "10");
        EXPECT_EQ(FirstCell(first.Take()), "1");
        second.Send({db::Sql("select 30"), db::Sql("select 40")});
        EXPECT_EQ(FirstCell(second.Take()), "20");
        EXPECT_EQ(FirstCell(second.Take()), "30");
        // "select 40" is never taken.
    }
    EXPECT_EQ(FirstCell(first.Take()), "2");
    EXPECT_EQ(FirstCell(first.Take()), "3");
    EXPECT_EQ(first.Take().status(), db::Status::NotSent);
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 9"))), "9");
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
}

TEST_F(SendAheadTest, AFailedStatementLeavesThoseBehindItUnrun) {
    ASSERT_TRUE(policy.Exec("create table kx_marks (n integer)"));
    ASSERT_TRUE(connection.Query(db::Sql("begin")).CommandOk());
    db::Pipeline ahead(connection);
    ahead.Send({db::Sql("select count(*) from kx_marks"), db::Sql("select 1 / 0"),
                db::Sql("select count(*) from kx_marks")});
    EXPECT_EQ(FirstCell(ahead.Take()), "0");
    const db::Result failed = ahead.Take();
    EXPECT_EQ(failed.status(), db::Status::Failed);
    EXPECT_EQ(failed.SqlState(), "22012");
    EXPECT_EQ(ahead.Take().status(), db::Status::Failed);
    // The transaction the failure aborted waits for its end, as after a
    // statement run on its own.
    EXPECT_EQ(connection.Transaction(), db::TransactionState::InFailedTransaction);
    EXPECT_TRUE(connection.EndTransaction(db::Sql("rollback")).CommandOk());
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 9"))), "9");
}

TEST_F(SendAheadTest, NothingIsSentWhileStoppingOrForAValueThatFailsItsCheck) {
    const long long sentBefore = connection.StatementsSent();
    std::atomic<bool> stop{true};
    connection.SetStopFlag(&stop);
    db::Pipeline ahead(connection);
    ahead.Send({db::Sql("select 1"), db::Sql("select 2")});
    EXPECT_EQ(ahead.Take().status(), db::Status::NotSent);
    EXPECT_EQ(ahead.Take().status(), db::Status::NotSent);
    EXPECT_EQ(connection.StatementsSent(), sentBefore);
    connection.SetStopFlag(nullptr);

    db::Sql refused("select ");
    refused.Id("12x");
    ahead.Send({db::Sql("select 1"), refused, db::Sql("select 3")});
    EXPECT_EQ(FirstCell(ahead.Take()), "1");
    EXPECT_EQ(ahead.Take().status(), db::Status::NotSent);
    EXPECT_EQ(FirstCell(ahead.Take()), "3");
    EXPECT_EQ(connection.StatementsSent(), sentBefore + 2);
}

TEST_F(SendAheadTest, TheServerEndingTheSessionFailsTheRestAsLost) {
    db::Pipeline ahead(connection);
    ahead.Send(
        {db::Sql("select 1"), db::Sql("select pg_terminate_backend(pg_backend_pid())"), db::Sql("select 3")});
    EXPECT_EQ(FirstCell(ahead.Take()), "1");
    EXPECT_EQ(ahead.Take().status(), db::Status::ConnectionLost);
    EXPECT_EQ(ahead.Take().status(), db::Status::ConnectionLost);
    EXPECT_TRUE(connection.Lost());
    EXPECT_EQ(connection.Query(db::Sql("select 4")).status(), db::Status::ConnectionLost);
    // A batch sent on the lost connection fails the same way.
    ahead.Send({db::Sql("select 5")});
    EXPECT_EQ(ahead.Take().status(), db::Status::ConnectionLost);
}

}  // namespace
}  // namespace kestrane::sources_test
