// A fresh policy database on the test cluster for one test.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct pg_conn;

namespace kestrane::testsupport {

using Row = std::vector<std::string>;

// The port of the test cluster: $KESTRANE_TEST_PGPORT, else 6432.
std::string TestPort();
// A libpq connection string for a database of the test cluster, as role postgres on 127.0.0.1.
std::string TestConnInfo(const std::string& database);

// A database copied from the template "kx_template" (the policy schema and
// the kx fixture functions, built from the SQL files of this tree when it is
// missing or out of date), named uniquely for this process, dropped when the
// object goes. Setup statements run on one raw connection; a statement that
// fails fails the test.
class TestDb {
  public:
    TestDb();
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // False when the database could not be made; the test has failed then.
    bool Ok() const { return m_connection != nullptr; }
    const std::string& Name() const { return m_name; }
    std::string ConnInfo() const { return TestConnInfo(m_name); }
    pg_conn* Raw() const { return m_connection.get(); }

    // Runs one or more statements; false, and a test failure, on error.
    bool Exec(const std::string& sql);
    // The rows of the last statement of sql, every cell as text (NULL as "").
    std::vector<Row> Rows(const std::string& sql) const;
    // The first cell of the first row, "" when there is none.
    std::string Value(const std::string& sql) const;

  private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    std::string m_name;
    std::unique_ptr<pg_conn, Finish> m_connection;
};

}  // namespace kestrane::testsupport
