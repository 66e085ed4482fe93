/*
 * Gives each TestDb object its own PostgreSQL database, copied from a shared template that is
 * rebuilt when its stamp no longer matches the SQL files. A connection to the postgres database
 * creates and drops it, and a second one, held by the object, serves the test's statements.
 * Advisory locks keep one process from copying the template while another rebuilds it; a mutex
 * lets one thread at a time check it. Failures are reported to GoogleTest, not thrown, so callers
 * must test Ok() after construction.
 */
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace kestrane::testsupport {
namespace {

constexpr const char* kTemplate = "kx_template";
// The SQL files the template is made of, in loading order. scripts/policydb.sh
// stamps the template with the md5 of the same text.
constexpr const char* kSqlFiles[] = {"db/schema/vxpolicy.sql", "tests/sql/kx_functions.sql",
                                     "tests/sql/kx_generate.sql"};
// Advisory lock key: rebuilding the template takes it exclusively, copying it shared.
constexpr const char* kLockKey = "hashtext('kx_template')";

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Swallows notices, which libpq would otherwise print to stderr, such as the one from dropping a
// database that does not exist.
void IgnoreNotice(void*, const char*) {}

Connection Connect(const std::string& database, std::string* error) {
    Connection connection{PQconnectdb(TestConnInfo(database).c_str()), &PQfinish};
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        *error = "cannot connect to " + TestConnInfo(database) + ": " + PQerrorMessage(connection.get());
        // PQerrorMessage points into the connection, so its text had to be copied before this
        // frees it.
        connection.reset();
        return connection;
    }
    PQsetNoticeProcessor(connection.get(), &IgnoreNotice, nullptr);
    return connection;
}

// Runs sql; on failure returns false with the server's message in *error.
bool Run(PGconn* connection, const std::string& sql, std::string* error) {
    // Several statements in one PQexec run as a single transaction unless the text controls
    // transactions itself. CREATE DATABASE and DROP DATABASE are refused inside one, so callers
    // send each of them alone.
    Result result{PQexec(connection, sql.c_str()), &PQclear};
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    *error = PQresultErrorMessage(result.get());
    return false;
}

// Binds params as text to $1, $2 and so on, so they need no quoting. A failed query, no rows and a
// NULL cell all give "".
std::string FirstCell(PGconn* connection, const char* sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    Result result{PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0),
                  &PQclear};
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return {};
    return PQgetvalue(result.get(), 0, 0);
}

std::string ReadSqlFile(const char* relative, std::string* error) {
    const std::string path = std::string(KESTRANE_SOURCE_DIR) + "/" + relative;
    std::ifstream file(path, std::ios::binary);
    // *error is set only on failure and never cleared, so a caller can read several files and
    // check once.
    if (!file) *error = "cannot read " + path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A missing template or comment gives "", which cannot equal a stamp, since stamps begin with "kx
// ".
std::string TemplateComment(PGconn* admin) {
    return FirstCell(admin,
                     "select shobj_description(oid, 'pg_database') from pg_database where datname = $1",
                     {kTemplate});
}

// Makes kx_template match the SQL files of this tree, unless it already does.
bool BuildTemplate(PGconn* admin, std::string* error) {
    std::string text;
    for (const char* file : kSqlFiles) text += ReadSqlFile(file, error);
    // Takes any text in *error as a failed read, so the caller must pass it in empty.
    if (!error->empty()) return false;
    const std::string stamp = "kx " + FirstCell(admin, "select md5($1)", {text});
    // The usual case ends here without taking the lock.
    if (TemplateComment(admin) == stamp) return true;

    if (!Run(admin, std::string("select pg_advisory_lock(") + kLockKey + ")", error)) return false;
    // Another process may have rebuilt the template during the wait for the lock, so the stamp is
    // read again.
    bool built = TemplateComment(admin) == stamp;
    // "with (force)" ends sessions still connected to the template, which would otherwise block
    // the drop.
    if (!built && Run(admin, std::string("drop database if exists ") + kTemplate + " with (force)", error) &&
        Run(admin, std::string("create database ") + kTemplate, error)) {
        Connection target = Connect(kTemplate, error);
        built = target != nullptr;
        for (const char* file : kSqlFiles) {
            // The first failure stops the remaining files from running, and also keeps a null
            // target from being used.
            built = built && Run(target.get(), ReadSqlFile(file, error), error);
        }
        // A database with open sessions cannot serve as a template, so this connection closes
        // before the lock is released.
        target.reset();
        // The stamp is written last: a build that stops halfway leaves none, and the next attempt
        // starts over.
        built = built &&
                Run(admin, std::string("comment on database ") + kTemplate + " is '" + stamp + "'", error);
    }
    // Kept apart so that *error still holds the reason of a failed build.
    std::string ignored;
    Run(admin, std::string("select pg_advisory_unlock(") + kLockKey + ")", &ignored);
    return built;
}

}  // namespace

std::string TestPort() {
    const char* port = std::getenv("KESTRANE_TEST_PGPORT");
    return port != nullptr && *port != '\0' ? port : "6432";
}

std::string TestConnInfo(const std::string& database) {
    return "host=127.0.0.1 port=" + TestPort() + " dbname=" + database + " user=postgres connect_timeout=10";
}

// Defined here so that the header needs only a forward declaration of pg_conn.
void TestDb::Finish::operator()(pg_conn* connection) const { PQfinish(connection); }

TestDb::TestDb() {
    static std::atomic<int> counter{0};
    static std::mutex template_mutex;
    static bool template_ready = false;

    // The process id separates concurrent test programs and the counter the objects within one:
    // the second database of process 4711 is kxt_4711_2.
    m_name = "kxt_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string error;
    Connection admin = Connect("postgres", &error);
    if (admin == nullptr) {
        ADD_FAILURE() << error << " (is the test cluster running? scripts/pgcluster.sh start)";
        return;
    }
    {
        // Held through the whole build, so other threads wait for it. The flag is set only after
        // success, so a later object tries again after a failure.
        std::lock_guard<std::mutex> lock(template_mutex);
        if (!template_ready && !BuildTemplate(admin.get(), &error)) {
            ADD_FAILURE() << "building " << kTemplate << " failed: " << error;
            return;
        }
        template_ready = true;
    }
    // Copying waits while another process rebuilds the template.
    const bool created =
        Run(admin.get(), std::string("select pg_advisory_lock_shared(") + kLockKey + ")", &error) &&
        Run(admin.get(), "create database " + m_name + " template " + kTemplate, &error);
    // The unlock runs even when taking the lock failed; the server then only warns, and
    // IgnoreNotice drops the warning.
    std::string ignored;
    Run(admin.get(), std::string("select pg_advisory_unlock_shared(") + kLockKey + ")", &ignored);
    if (!created) {
        ADD_FAILURE() << "create database " << m_name << ": " << error;
        return;
    }
    Connection connection = Connect(m_name, &error);
    if (connection == nullptr) {
        ADD_FAILURE() << error;
        return;
    }
    // Ownership moves by raw pointer because the two unique_ptr types have different deleters.
    m_connection.reset(connection.release());
}

TestDb::~TestDb() {
    // Closes the object's own session first; the forced drop then ends those a test left open.
    m_connection.reset();
    std::string error;
    Connection admin = Connect("postgres", &error);
    if (admin == nullptr ||
        !Run(admin.get(), "drop database if exists " + m_name + " with (force)", &error)) {
        ADD_FAILURE() << "drop database " << m_name << ": " << error;
    }
}

bool TestDb::Exec(const std::string& sql) {
    if (!Ok()) {
        ADD_FAILURE() << "no test database for: " << sql;
        return false;
    }
    std::string error;
    if (Run(Raw(), sql, &error)) return true;
    ADD_FAILURE() << "setup statement failed: " << error << sql;
    return false;
}

std::vector<Row> TestDb::Rows(const std::string& sql) const {
    std::vector<Row> rows;
    if (!Ok()) {
        ADD_FAILURE() << "no test database for: " << sql;
        return rows;
    }
    Result result{PQexec(Raw(), sql.c_str()), &PQclear};
    // A statement without a result set, such as a plain UPDATE, counts as a failure here; Exec is
    // the one for those.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << "query failed: " << PQresultErrorMessage(result.get()) << sql;
        return rows;
    }
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        Row row;
        for (int c = 0; c < PQnfields(result.get()); ++c) row.emplace_back(PQgetvalue(result.get(), r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TestDb::Value(const std::string& sql) const {
    const std::vector<Row> rows = Rows(sql);
    // A failed query, no rows, a NULL and an empty text all come back as "".
    return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

}  // namespace kestrane::testsupport
