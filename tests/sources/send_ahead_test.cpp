// Statements sent ahead on one connection: their results come back in the
// order sent, whatever else the connection runs in between, a failed one
// leaves those behind it unrun, and the connection then runs statements one
// by one again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "db/Connection.h"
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
    connection.SendAhead({db::Sql("select 1"), db::Sql("select 2"), db::Sql("select 3")});
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "1");
    // Another statement first reads and keeps the two results still on their way.
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 42"))), "42");
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "2");
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "3");
    EXPECT_EQ(connection.TakeSentAhead().status(), db::Status::NotSent);
    EXPECT_EQ(trace, (std::vector<std::string>{"select 1", "select 2", "select 3", "select 42"}));

    // Taken one by one, the last result ends the pipeline: the connection
    // runs a plain statement, a transaction and a script again.
    connection.SendAhead({db::Sql("select 4"), db::Sql("select 5")});
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "4");
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "5");
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 6"))), "6");
    EXPECT_EQ(FirstCell(connection.ExecuteScript("select 7; select 8")), "8");
    EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
}

TEST_F(SendAheadTest, AFailedStatementLeavesThoseBehindItUnrun) {
    ASSERT_TRUE(policy.Exec("create table kx_marks (n integer)"));
    ASSERT_TRUE(connection.Query(db::Sql("begin")).CommandOk());
    connection.SendAhead({db::Sql("select count(*) from kx_marks"), db::Sql("select 1 / 0"),
                          db::Sql("select count(*) from kx_marks")});
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "0");
    const db::Result failed = connection.TakeSentAhead();
    EXPECT_EQ(failed.status(), db::Status::Failed);
    EXPECT_EQ(failed.SqlState(), "22012");
    EXPECT_EQ(connection.TakeSentAhead().status(), db::Status::Failed);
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
    connection.SendAhead({db::Sql("select 1"), db::Sql("select 2")});
    EXPECT_EQ(connection.TakeSentAhead().status(), db::Status::NotSent);
    EXPECT_EQ(connection.TakeSentAhead().status(), db::Status::NotSent);
    EXPECT_EQ(connection.StatementsSent(), sentBefore);
    connection.SetStopFlag(nullptr);

    db::Sql refused("select ");
    refused.Id("12x");
    connection.SendAhead({db::Sql("select 1"), refused, db::Sql("select 3")});
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "1");
    EXPECT_EQ(connection.TakeSentAhead().status(), db::Status::NotSent);
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "3");
    EXPECT_EQ(connection.StatementsSent(), sentBefore + 2);
}

TEST_F(SendAheadTest, TheServerEndingTheSessionFailsTheRestAndReadsAsLost) {
    connection.SendAhead(
        {db::Sql("select 1"), db::Sql("select pg_terminate_backend(pg_backend_pid())"), db::Sql("select 3")});
    EXPECT_EQ(FirstCell(connection.TakeSentAhead()), "1");
    EXPECT_NE(connection.TakeSentAhead().status(), db::Status::TuplesOk);
    EXPECT_NE(connection.TakeSentAhead().status(), db::Status::TuplesOk);
    EXPECT_TRUE(connection.Lost());
    EXPECT_NE(connection.Query(db::Sql("select 4")).status(), db::Status::TuplesOk);
}

}  // namespace
}  // namespace kestrane::sources_test
