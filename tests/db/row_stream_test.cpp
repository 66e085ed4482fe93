// Rows taken one at a time (db::RowStream): the same rows and cells as the
// whole result, from a plain statement or one sent ahead, also taken without
// waiting between other work; a statement that
// fails after some rows ends failed; a stream closed early, or overtaken by
// another statement, leaves the connection free; and the stop flag, a cancel
// and a session ended by the server each end the reading promptly and
// cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/Pipeline.h"
#include "db/RowStream.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TestDb.h"

namespace kestrane::db_test {
namespace {

// A few thousand rows: more than the server sends in one piece, with NULLs
// and a text column.
constexpr const char* kRows =
    "select g, case when g % 3 = 0 then null else 'row ' || g end from generate_series(1, 5000) g";
// The same rows, the first after half a second.
constexpr const char* kRowsAfterAPause =
    "select g, case when g % 3 = 0 then null else 'row ' || g end from (select pg_sleep(0.5)) pause, "
    "generate_series(1, 5000) g";
// Rows that come at once up to the 3000th, which sleeps for a minute.
constexpr const char* kStalled =
    "select g, pg_sleep(case when g = 3000 then 60 else 0 end)::text from generate_series(1, 5000) g";

std::string FirstCell(const db::Result& result) { return result.TuplesOk() ? result.Text(0, 0) : "failed"; }

// The rows of a stream as "value|NULL" texts, and how many came.
std::vector<std::string> ReadAll(db::RowStream& rows) {
    std::vector<std::string> read;
    while (rows.Next()) {
        std::string row;
        for (int c = 0; c < rows.Columns(); ++c)
            row += (c > 0 ? "," : "") + std::string(rows.IsNull(c) ? "NULL" : rows.View(c));
        read.push_back(row);
    }
    return read;
}

std::vector<std::string> ReadAll(const db::Result& result) {
    std::vector<std::string> read;
    for (int r = 0; r < result.Rows(); ++r) {
        std::string row;
        for (int c = 0; c < result.Columns(); ++c)
            row += (c > 0 ? "," : "") + std::string(result.IsNull(r, c) ? "NULL" : result.View(r, c));
        read.push_back(row);
    }
    return read;
}

class RowStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        connection = testsupport::OpenConnection(policy.Name());
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
    }
    // The connection runs one statement after another again, outside a transaction.
    void ExpectFree() {
        EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 42"))), "42");
        EXPECT_EQ(connection.Transaction(), db::TransactionState::Idle);
    }

    testsupport::TestDb policy;
    db::Connection connection;
};

TEST_F(RowStreamTest, RowsAreThoseOfTheWholeResultPlainOrSentAhead) {
    const std::vector<std::string> whole = ReadAll(connection.Query(db::Sql(kRows)));
    ASSERT_EQ(whole.size(), 5000u);

    std::vector<std::string> trace;
    connection.SetTrace(&trace);
    {
        db::RowStream rows = connection.QueryRows(db::Sql(kRows));
        ASSERT_TRUE(rows.Next());
        EXPECT_TRUE(rows.IntegerColumn(0));
        EXPECT_FALSE(rows.IntegerColumn(1));
        std::vector<std::string> read = {std::string(rows.View(0)) + "," + std::string(rows.View(1))};
        for (const std::string& row : ReadAll(rows)) read.push_back(row);
        EXPECT_EQ(read, whole);
        EXPECT_TRUE(rows.End().TuplesOk()) << rows.End().Error();
        EXPECT_FALSE(rows.Next());
    }
    EXPECT_EQ(trace, std::vector<std::string>{kRows});
    ExpectFree();

    // Sent ahead between two others; and one whose result another statement
    // made the connection read whole first.
    db::Pipeline ahead(connection);
    ahead.Send({db::Sql("select 1"), db::Sql(kRows), db::Sql("select 3"), db::Sql(kRows)});
    EXPECT_EQ(FirstCell(ahead.Take()), "1");
    {
        db::RowStream rows = ahead.TakeRows();
        EXPECT_EQ(ReadAll(rows), whole);
        EXPECT_TRUE(rows.End().TuplesOk()) << rows.End().Error();
    }
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 7"))), "7");
    EXPECT_EQ(FirstCell(ahead.Take()), "3");
    db::RowStream kept = ahead.TakeRows();
    EXPECT_EQ(ReadAll(kept), whole);
    EXPECT_TRUE(kept.End().TuplesOk());
    ExpectFree();
}

// Taken without waiting (NextArrived), a stream says Waiting where the next
// row has not arrived and gives the rows that have: a caller that does other
// work in between gets the same rows to the same end, plain or sent ahead,
// is never held up by a statement that stalls, and is stopped by the stop
// flag as Next is.
TEST_F(RowStreamTest, RowsTakenWithoutWaitingAreTheSameAndNeverWait) {
    const std::vector<std::string> whole = ReadAll(connection.Query(db::Sql(kRows)));
    ASSERT_EQ(whole.size(), 5000u);
    using Arrival = db::RowStream::Arrival;
    const auto takeAll = [](db::RowStream& rows) {
        std::vector<std::string> read;
        for (Arrival arrival = rows.NextArrived(); arrival != Arrival::Over; arrival = rows.NextArrived()) {
            if (arrival == Arrival::Waiting) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            read.push_back(std::string(rows.View(0)) + "," +
                           std::string(rows.IsNull(1) ? "NULL" : rows.View(1)));
        }
        return read;
    };
    {
        db::RowStream rows = connection.QueryRows(db::Sql(kRowsAfterAPause));
        EXPECT_EQ(rows.NextArrived(), Arrival::Waiting);
        EXPECT_EQ(takeAll(rows), whole);
        EXPECT_TRUE(rows.End().TuplesOk()) << rows.End().Error();
        EXPECT_EQ(rows.NextArrived(), Arrival::Over);
    }
    ExpectFree();
    {
        db::Pipeline ahead(connection);
        ahead.Send({db::Sql("select 1"), db::Sql(kRowsAfterAPause), db::Sql("select 3")});
        EXPECT_EQ(FirstCell(ahead.Take()), "1");
        db::RowStream rows = ahead.TakeRows();
        EXPECT_EQ(rows.NextArrived(), Arrival::Waiting);
        EXPECT_EQ(takeAll(rows), whole);
        EXPECT_TRUE(rows.End().TuplesOk()) << rows.End().Error();
        EXPECT_EQ(FirstCell(ahead.Take()), "3");
    }
    ExpectFree();
    {
        std::atomic<bool> stop{false};
        connection.SetStopFlag(&stop);
        const db::CancelHandle cancel(connection);
        db::RowStream rows = connection.QueryRows(db::Sql(kStalled));
        const auto start = std::chrono::steady_clock::now();
        std::size_t read = 0;
        // A second of asking while the server sleeps at the 3000th row.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            const Arrival arrival = rows.NextArrived();
            ASSERT_NE(arrival, Arrival::Over) << rows.End().Error();
            if (arrival == Arrival::Row) {
                ++read;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_GT(read, 0u);
        EXPECT_LT(read + 1, 3000u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        stop.store(true);
        (void)cancel.Cancel();
        EXPECT_EQ(rows.NextArrived(), Arrival::Over);
        EXPECT_EQ(rows.End().status(), db::Status::NotSent);
        connection.SetStopFlag(nullptr);
    }
    ExpectFree();
}

// Division by zero at the 2000th row: the rows before it come, then the
// failure; sent ahead, the statement behind it is not run.
TEST_F(RowStreamTest, AStatementThatFailsAfterSomeRowsEndsFailed) {
    const db::Sql failing("select 10 / (2000 - g) from generate_series(1, 4000) g");
    {
        db::RowStream rows = connection.QueryRows(failing);
        EXPECT_LT(ReadAll(rows).size(), 2000u);
        EXPECT_EQ(rows.End().status(), db::Status::Failed);
        EXPECT_EQ(rows.End().SqlState(), "22012");
    }
    ExpectFree();

    db::Pipeline ahead(connection);
    ahead.Send({failing, db::Sql("select 2")});
    {
        db::RowStream rows = ahead.TakeRows();
        (void)ReadAll(rows);
        EXPECT_EQ(rows.End().SqlState(), "22012");
    }
    EXPECT_EQ(ahead.Take().status(), db::Status::Failed);
    ExpectFree();
}

TEST_F(RowStreamTest, AStreamClosedEarlyOrOvertakenLeavesTheConnectionFree) {
    const db::Sql many("select g from generate_series(1, 200000) g");
    {
        db::RowStream rows = connection.QueryRows(many);
        ASSERT_TRUE(rows.Next());
        ASSERT_TRUE(rows.Next());
    }
    ExpectFree();

    // Another statement first drops the rows not read.
    db::RowStream rows = connection.QueryRows(many);
    ASSERT_TRUE(rows.Next());
    EXPECT_EQ(FirstCell(connection.Query(db::Sql("select 8"))), "8");
    EXPECT_FALSE(rows.Next());
    EXPECT_EQ(rows.End().status(), db::Status::NoResult);

    // Sent ahead, dropped half read: the statement behind it still comes.
    {
        db::Pipeline ahead(connection);
        ahead.Send({many, db::Sql("select 9"), many});
        {
            db::RowStream first = ahead.TakeRows();
            ASSERT_TRUE(first.Next());
        }
        EXPECT_EQ(FirstCell(ahead.Take()), "9");
        // The last one is never taken: the pipeline drops it.
    }
    ExpectFree();
}

// A run that is cancelled or cut off while its list streams in ends at once,
// and leaves the connection as the way it ended says: usable after the stop
// flag and a cancel, lost after the server ended the session.
TEST_F(RowStreamTest, StopFlagCancelAndLostSessionEndTheReadingPromptly) {
    {
        SCOPED_TRACE("stop flag");
        std::atomic<bool> stop{false};
        connection.SetStopFlag(&stop);
        db::RowStream rows = connection.QueryRows(db::Sql("select g from generate_series(1, 200000) g"));
        ASSERT_TRUE(rows.Next());
        stop.store(true);
        EXPECT_FALSE(rows.Next());
        EXPECT_EQ(rows.End().status(), db::Status::NotSent);
        connection.SetStopFlag(nullptr);
        ExpectFree();
    }

    const std::string pid = connection.Query(db::Sql("select pg_backend_pid()")).Text(0, 0);
    struct Ending {
        const char* name;
        bool cancel;  // else the server ends the session
        db::Status status;
        const char* sqlState;
    };
    const Ending endings[] = {
        {"cancel", true, db::Status::Failed, "57014"},
        {"session ended", false, db::Status::ConnectionLost, "57P01"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const db::CancelHandle cancel(connection);
        const auto start = std::chrono::steady_clock::now();
        db::RowStream rows = connection.QueryRows(db::Sql(kStalled));
        ASSERT_TRUE(rows.Next());
        std::thread acting([&] {
            // Once the statement sleeps in the stall.
            for (int i = 0; i < 500; ++i) {
                if (!policy
                         .Value("select 1 from pg_stat_activity where pid = " + pid +
                                " and wait_event = 'PgSleep'")
                         .empty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (ending.cancel) {
                (void)cancel.Cancel();
            } else {
                (void)policy.Value("select pg_terminate_backend(" + pid + ", 10000)");
            }
        });
        const std::size_t read = ReadAll(rows).size();
        acting.join();
        // The rows before the stall, not those after it.
        EXPECT_LT(read + 1, 3000u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(rows.End().status(), ending.status) << rows.End().Error();
        EXPECT_EQ(rows.End().SqlState(), ending.sqlState);
        if (ending.cancel) {
            ExpectFree();
        } else {
            EXPECT_TRUE(connection.Lost());
        }
    }
}

}  // namespace
}  // namespace kestrane::db_test
