// A lost connection as the status of a result: once a second session ends
// the program's session (pg_terminate_backend), the next statement fails as
// Status::ConnectionLost, whatever way it is sent, and never reads as a
// success; a transaction on the lost session ends without a statement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Pipeline.h"
#include "db/Transaction.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TestDb.h"

namespace kestrane::db_test {
namespace {

// A failure because the connection is gone, never a success.
void ExpectLost(const db::Result& result) {
    EXPECT_EQ(result.status(), db::Status::ConnectionLost) << result.Error();
    EXPECT_TRUE(result.ConnectionLost());
    EXPECT_FALSE(result.TuplesOk());
    EXPECT_FALSE(result.CommandOk());
    EXPECT_FALSE(result.Error().empty());
}

struct LostCase {
    const char* name;
    // Runs after the session was ended and checks what came back.
    std::function<void(db::Connection&)> run;
};

const LostCase kLostCases[] = {
    {"a statement", [](db::Connection& c) { ExpectLost(c.Query(db::Sql("select 1"))); }},
    {"a statement with parameters",
     [](db::Connection& c) { ExpectLost(c.QueryParams("select $1::integer", {"1"})); }},
    {"a script", [](db::Connection& c) { ExpectLost(c.ExecuteScript("select 1; select 2")); }},
    {"statements sent ahead",
     [](db::Connection& c) {
         db::Pipeline ahead(c);
         ahead.Send({db::Sql("select 1"), db::Sql("select 2")});
         ExpectLost(ahead.Take());
         ExpectLost(ahead.Take());
     }},
    {"rows one at a time",
     [](db::Connection& c) {
         db::RowStream rows = c.QueryRows(db::Sql("select 1"));
         EXPECT_FALSE(rows.Next());
         ExpectLost(rows.End());
     }},
    {"rows sent ahead",
     [](db::Connection& c) {
         db::Pipeline ahead(c);
         ahead.Send({db::Sql("select 1"), db::Sql("select 2")});
         db::RowStream rows = ahead.TakeRows();
         EXPECT_FALSE(rows.Next());
         ExpectLost(rows.End());
         ExpectLost(ahead.Take());
     }},
    {"a BEGIN",
     [](db::Connection& c) {
         const db::Transaction transaction(c);
         EXPECT_FALSE(transaction.Ok());
         ExpectLost(transaction.Begun());
     }},
};

TEST(LostConnection, NextStatementReadsAsLost) {
    testsupport::TestDb policy;
    for (const LostCase& c : kLostCases) {
        SCOPED_TRACE(c.name);
        db::Connection connection = testsupport::OpenConnection(policy.Name());
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        const std::string pid = connection.Query(db::Sql("select pg_backend_pid()")).Text(0, 0);
        ASSERT_EQ(policy.Value("select pg_terminate_backend(" + pid + ", 10000)"), "t");
        EXPECT_FALSE(connection.Lost());  // nothing has told the program yet
        c.run(connection);
        EXPECT_TRUE(connection.Lost());
    }
}

// The session ends inside a transaction: the script fails as lost, the
// transaction is over, and its end sends nothing to the dead session.
TEST(LostConnection, TransactionOnALostSessionEndsQuietly) {
    testsupport::TestDb policy;
    db::Connection connection = testsupport::OpenConnection(policy.Name());
    ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
    const std::string pid = connection.Query(db::Sql("select pg_backend_pid()")).Text(0, 0);
    std::vector<std::string> sent;
    connection.SetTrace(&sent);
    {
        db::Transaction transaction(connection);
        ASSERT_TRUE(transaction.Ok());
        ASSERT_EQ(policy.Value("select pg_terminate_backend(" + pid + ", 10000)"), "t");
        const db::Result result = transaction.RunScript("select 1");
        EXPECT_EQ(result.status(), db::Status::ConnectionLost) << result.Error();
        EXPECT_FALSE(transaction.Ok());
        std::string why;
        EXPECT_FALSE(transaction.Commit(why));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"BEGIN", "select 1"}));
    EXPECT_TRUE(connection.Lost());
}

}  // namespace
}  // namespace kestrane::db_test
