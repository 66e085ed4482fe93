// The login rules of the test cluster: role postgres without a password,
// every other role only with its own password, as on a remote server.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "tests/support/TestDb.h"

namespace kestrane {
namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// The distribution includes both ends. The array holds 62 characters and the terminating zero, so
// sizeof is 63 and the last valid index 61, hence the - 2. Letters and digits alone need no
// quoting, neither in the SQL literal nor in the connection string that take the password.
std::string RandomPassword() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string password;
    for (int i = 0; i < 24; ++i) password += kAlphabet[pick(device)];
    return password;
}

// A login role with a random password, for the life of the test.
class LoginRole {
  public:
    // The process ID keeps test processes running side by side apart. Within one process the name
    // is the same each time, so only one LoginRole may live at once.
    LoginRole() : m_name("kx_login_" + std::to_string(::getpid())), m_password(RandomPassword()) {
        Connection admin = Open("postgres", "");
        m_made = Run(admin.get(), "create role " + m_name + " login password '" + m_password + "'");
    }
    ~LoginRole() {
        Connection admin = Open("postgres", "");
        // "if exists" lets the drop succeed even when the role was never created.
        Run(admin.get(), "drop role if exists " + m_name);
    }
    bool Made() const { return m_made; }
    const std::string& Name() const { return m_name; }
    const std::string& Password() const { return m_password; }

    // A connection to database postgres on 127.0.0.1; no password file, no
    // password from the environment.
    static Connection Open(const std::string& user, const std::string& password) {
        // An empty password leaves the keyword out. libpq would then look in PGPASSWORD and the
        // password file, so the path names no file and the loopback test clears the variable.
        const std::string info =
            "host=127.0.0.1 port=" + testsupport::TestPort() + " dbname=postgres user=" + user +
            " passfile=/nonexistent connect_timeout=10" + (password.empty() ? "" : " password=" + password);
        // A refused login still yields an object that PQfinish must free; callers ask PQstatus for
        // the result.
        return Connection{PQconnectdb(info.c_str()), &PQfinish};
    }

  private:
    static bool Run(PGconn* connection, const std::string& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result{PQexec(connection, sql.c_str()), &PQclear};
        // Only commands without a result set pass: a select would give PGRES_TUPLES_OK.
        EXPECT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(result.get());
        return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    }

    std::string m_name;
    std::string m_password;
    bool m_made = false;
};

TEST(ClusterAuthTest, OtherRolesNeedTheirPasswordOnLoopback) {
    ::unsetenv("PGPASSWORD");
    LoginRole role;
    ASSERT_TRUE(role.Made());

    // The two admitted cases show that server and role work, so the two refusals can only come
    // from the password.
    const struct {
        const char* what;
        std::string user;
        std::string password;
        bool admitted;
    } kCases[] = {
        {"postgres without a password", "postgres", "", true},
        {"role with its password", role.Name(), role.Password(), true},
        {"role without a password", role.Name(), "", false},
        {"role with another password", role.Name(), role.Password() + "x", false},
    };
    for (const auto& c : kCases) {
        Connection connection = LoginRole::Open(c.user, c.password);
        EXPECT_EQ(PQstatus(connection.get()) == CONNECTION_OK, c.admitted)
            << c.what << ": " << PQerrorMessage(connection.get());
    }
}

TEST(ClusterAuthTest, PasswordsAreStoredAsScram) {
    LoginRole role;
    ASSERT_TRUE(role.Made());
    testsupport::TestDb db;
    // The prefix is 14 characters long, the dollar sign included.
    EXPECT_EQ(db.Value("select left(rolpassword, 14) from pg_authid where rolname = '" + role.Name() + "'"),
              "SCRAM-SHA-256$");
}

}  // namespace
}  // namespace kestrane
