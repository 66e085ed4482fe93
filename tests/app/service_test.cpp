// Connecting with a named service of the client library's service file: the
// files the library reads, the names they offer, the entry's shape, and
// connections to the test cluster made from an entry the test writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "WindowFixture.h"
#include "app/ConnectIDDlg.h"
#include "app/Resource.h"
#include "services/ServiceFile.h"
#include "services/Session.h"
#include "tests/support/TestDb.h"

namespace kestrane::testing {
namespace {

using testsupport::TestPort;

// Sets an environment variable for the life of the object (nothing: unset).
class ScopedEnv {
  public:
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned. Without a value the variable is removed, which is not the same as setting it to an
    // empty text.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the old value, or removes the variable if there was none. Two objects for the same
    // name must end in reverse order, as the PGSERVICEFILE one inside a test does with the
    // fixture's.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Only the digits 0-9 and a-f come out, so the text can stand in a role name and between single
// quotes in SQL without escaping. 16 divides the engine's 2^64 values evenly, so each digit is
// equally likely.
std::string RandomHex(std::size_t length) {
    std::random_device device;
    std::mt19937_64 engine(device());
    const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += digits[engine() % 16];
    return text;
}

// The user's service file and the system's folder in a directory of the
// test's own, named to the library by PGSERVICEFILE and PGSYSCONFDIR.
class ServiceFileTest : public ::testing::Test {
  protected:
    fs::path UserFile() const { return m_dir.Path() / "user_service.conf"; }
    fs::path SystemFile() const { return m_dir.Path() / "sys" / "pg_service.conf"; }
    std::string Quoted(const fs::path& path) const { return "\"" + path.string() + "\""; }
    // An entry that reaches the test cluster's database `database`.
    std::string Entry(const std::string& name, const std::string& database) const {
        return "[" + name + "]\nhost=127.0.0.1\nport=" + TestPort() + "\ndbname=" + database +
               "\nuser=postgres\n";
    }

    // m_dir must come first: the two variables below take their paths from it. Destruction runs in
    // reverse, so the environment is restored before the directory object goes.
    TempDir m_dir{"service"};
    ScopedEnv m_userFile{"PGSERVICEFILE", UserFile().string()};
    ScopedEnv m_systemFolder{"PGSYSCONFDIR", (m_dir.Path() / "sys").string()};
};

TEST_F(ServiceFileTest, TheFilesAreTheLibrarysAndTheirNamesAreOfferedSortedOnce) {
    const ServiceFiles files = LibraryServiceFiles();
    EXPECT_EQ(files.user, UserFile().string());
    EXPECT_TRUE(files.userNamedByEnvironment);
    EXPECT_EQ(files.system, SystemFile().string());

    fs::create_directories(SystemFile().parent_path());
    WriteBytes(UserFile(), "# the administrator's\n  [zeta] \nhost=a\n\n[alpha]\nport=1\n");
    WriteBytes(SystemFile(), "[alpha]\nhost=b\n[mid]junk after the bracket\nhost=c\n");
    const ServiceCatalog catalog = ReadServiceCatalog(files);
    // alpha is in both files and is offered once. Blanks around a bracketed name and text after
    // the bracket do not change it, so `  [zeta] ` gives zeta and `[mid]junk after the bracket`
    // gives mid.
    EXPECT_EQ(catalog.names, (std::vector<std::string>{"alpha", "mid", "zeta"}));
    EXPECT_TRUE(catalog.problems.empty()) << catalog.problems.front();
}

TEST_F(ServiceFileTest, ProblemsNameTheFileAndTheLine) {
    struct Case {
        const char* name;
        std::optional<std::string> user;  // nothing: no such file
        std::vector<std::string> names;
        std::vector<std::string> problems;  // with FILE for the user file's quoted path
    };
    const Case cases[] = {
        {"no file at all", std::nullopt, {}, {"service file FILE (PGSERVICEFILE) does not exist"}},
        {"blanks around the equals sign",
         "[a]\nhost=127.0.0.1\nport = 6432\n",
         {"a"},
         {"service file FILE, line 3: \"port \" is not a setting the client library knows (no blank may "
          "stand before the \"=\")"}},
        {"a line without a value",
         "[a]\n\n  garbage\n",
         {"a"},
         {"service file FILE, line 3: \"garbage\" is not a setting of the form keyword=value"}},
        {"an unknown keyword, a nested service",
         "[a]\nhots=x\n[b]\nservice=a\n",
         {"a", "b"},
         {"service file FILE, line 2: \"hots\" is not a setting the client library knows",
          "service file FILE, line 4: an entry cannot name another service"}},
        {"an unclosed name, a setting before any entry",
         "host=x\n[a\nport=1\n",
         {},
         {"service file FILE, line 1: a setting outside any [service] entry",
          "service file FILE, line 2: \"[a\" lacks the \"]\" that ends a service's name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(UserFile());
        if (c.user) WriteBytes(UserFile(), *c.user);
        const ServiceCatalog catalog = ReadServiceCatalog(LibraryServiceFiles());
        EXPECT_EQ(catalog.names, c.names);
        std::vector<std::string> expected;
        for (std::string problem : c.problems) {
            problem.replace(problem.find("FILE"), 4, Quoted(UserFile()));
            expected.push_back(problem);
        }
        EXPECT_EQ(catalog.problems, expected);
    }
    // Without PGSERVICEFILE neither file is required, but none at all is said.
    ScopedEnv noUserFile("PGSERVICEFILE", std::nullopt);
    ServiceFiles files = LibraryServiceFiles();
    // Points the user's file into the test's own directory, where nothing has been written, so
    // that a service file in the home directory of whoever runs the test cannot change the
    // outcome.
    files.user = (m_dir.Path() / "home" / ".pg_service.conf").string();
    EXPECT_EQ(ReadServiceCatalog(files).problems,
              std::vector<std::string>{"no service file: " + Quoted(files.user) + " and " +
                                       Quoted(SystemFile()) + " do not exist"});
}

TEST_F(ServiceFileTest, ThePolicyPortAndDatabaseFillOnlyWhatTheEntryLacks) {
    WriteBytes(UserFile(), "[bare]\nhost=db.example.org\n[full]\nport=7000\ndbname=other\nsslmode=require\n");
    std::string error;
    const std::optional<db::ConnectParams> bare = ServiceConnectParams("bare", error);
    ASSERT_TRUE(bare.has_value()) << error;
    // The entry gives neither port nor database, so both are filled in. An empty field leaves the
    // setting to the entry or the library: for full, the port 7000 written in the entry stays in
    // force because port comes back empty.
    EXPECT_EQ(bare->service, "bare");
    EXPECT_EQ(bare->port, "6432");
    EXPECT_EQ(bare->database, "vxpolicy");
    // Values given to the library win over the entry's: none but these two.
    EXPECT_EQ(bare->host, "");
    EXPECT_EQ(bare->user, "");
    EXPECT_EQ(bare->password, "");
    EXPECT_EQ(bare->sslMode, "");
    const std::optional<db::ConnectParams> full = ServiceConnectParams("full", error);
    ASSERT_TRUE(full.has_value()) << error;
    EXPECT_EQ(full->port, "");
    EXPECT_EQ(full->database, "");
}

// A login role with a random password on the test cluster.
class ServiceRole {
  public:
    // The body can use name and password although they are declared last: all members are
    // initialised before it runs. Neither holds a quote or a blank, so they go into the statement
    // as they are.
    ServiceRole() : m_admin(OpenConnection("postgres")) {
        EXPECT_TRUE(m_admin.Ok()) << m_admin.ErrorMessage();
        EXPECT_TRUE(
            m_admin.ExecuteScript("create role " + name + " login password '" + password + "'").CommandOk());
    }
    // Runs while m_admin still exists, since members are destroyed after this body. `if exists`
    // lets it pass when the role was not created.
    ~ServiceRole() { (void)m_admin.ExecuteScript("drop role if exists " + name); }
    ServiceRole(const ServiceRole&) = delete;
    ServiceRole& operator=(const ServiceRole&) = delete;

  private:
    db::Connection m_admin;

  public:
    // Roles belong to the whole cluster and not to one database, so the random part keeps runs
    // that share the cluster apart. With 11 + 10 = 21 characters the name is well below the
    // server's usual limit of 63 bytes.
    const std::string name = "kx_service_" + RandomHex(10);
    const std::string password = RandomHex(24);
};

TEST_F(ServiceFileTest, ConnectsByNameOrSaysWhyWithTheFileAndTheLine) {
    const testsupport::TestDb database;
    ASSERT_TRUE(database.Ok());
    const ServiceRole role;
    const std::string withPassword = "[kx_password]\nhost=127.0.0.1\nport=" + TestPort() +
                                     "\ndbname=" + database.Name() + "\nuser=" + role.name +
                                     "\npassword=" + role.password + "\n";
    // Differs from the text above in the password alone, so a refusal can be put down to it. The
    // cluster must ask this role for a password, or the case would connect.
    const std::string wrongPassword = "[kx_password]\nhost=127.0.0.1\nport=" + TestPort() +
                                      "\ndbname=" + database.Name() + "\nuser=" + role.name +
                                      "\npassword=wrong\n";
    using Failure = RemoteConnectResult::Failure;
    struct Case {
        const char* name;
        std::optional<std::string> user;  // the user's file; nothing: none
        std::optional<std::string> system;
        const char* service;
        Failure failure;
        // Connected: the connection's user; else the reason, FILE and SYSFILE
        // standing for the two files' quoted paths.
        std::string expected;
    };
    const Case cases[] = {
        {"good", Entry("kx_good", database.Name()), std::nullopt, "kx_good", Failure::None, "postgres"},
        {"the password from the entry", withPassword, std::nullopt, "kx_password", Failure::None, role.name},
        {"found in the system's file", "[other]\nhost=x\n", Entry("kx_good", database.Name()), "kx_good",
         Failure::None, "postgres"},
        {"a bad line of another entry does not count",
         "[broken]\nnonsense\n" + Entry("kx_good", database.Name()), std::nullopt, "kx_good", Failure::None,
         "postgres"},
        {"unknown", Entry("kx_good", database.Name()), std::nullopt, "kx_unknown", Failure::ServiceFile,
         "service \"kx_unknown\" is not defined in FILE or SYSFILE (does not exist)"},
        {"malformed", "# policy\n[kx_good]\nhost=127.0.0.1\nport = " + TestPort() + "\n", std::nullopt,
         "kx_good", Failure::ServiceFile,
         "service file FILE, line 4: \"port \" is not a setting the client library knows (no blank may "
         "stand before the \"=\")"},
        {"missing file", std::nullopt, Entry("kx_good", database.Name()), "kx_good", Failure::ServiceFile,
         "service file FILE (PGSERVICEFILE) does not exist"},
        {"a wrong password in the entry", wrongPassword, std::nullopt, "kx_password", Failure::Refused,
         "password authentication failed for user \"" + role.name + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(UserFile());
        fs::remove_all(SystemFile().parent_path());
        if (c.user) WriteBytes(UserFile(), *c.user);
        if (c.system) {
            fs::create_directories(SystemFile().parent_path());
            WriteBytes(SystemFile(), *c.system);
        }
        Session session((m_dir.Path() / "Kestrane.log").string());
        const RemoteConnectResult result = session.ConnectService(c.service);
        EXPECT_EQ(result.failure, c.failure) << result.reason;
        if (c.failure == Failure::None) {
            ASSERT_TRUE(session.Connected());
            EXPECT_EQ(session.Type(), ConnectionType::Service);
            EXPECT_EQ(result.connectedText,
                      "Connected to Service(" + std::string(c.service) + "), not encrypted");
            // The server is asked who and where the connection is, which shows that the entry's
            // user and dbname were used and not just reported.
            db::Result who = session.Db().Query(db::Sql("select current_user, current_database()"));
            ASSERT_TRUE(who.TuplesOk());
            EXPECT_EQ(who.Text(0, 0), c.expected);
            EXPECT_EQ(who.Text(0, 1), database.Name());
            continue;
        }
        EXPECT_FALSE(session.Connected());
        std::string expected = c.expected;
        // FILE is also the tail of SYSFILE, so the longer word is replaced first. In the other
        // order, a text with SYSFILE ahead of FILE would have the tail of the wrong word replaced.
        if (const auto at = expected.find("SYSFILE"); at != std::string::npos)
            expected.replace(at, 7, Quoted(SystemFile()));
        if (const auto at = expected.find("FILE"); at != std::string::npos)
            expected.replace(at, 4, Quoted(UserFile()));
        // Reasons about the service file are the program's own words and compared whole. A refusal
        // comes from the server through the client library, which puts text of its own around it,
        // so only a part is looked for.
        if (c.failure == Failure::ServiceFile) {
            EXPECT_EQ(result.reason, expected);
        } else {
            EXPECT_NE(result.reason.find(expected), std::string::npos) << result.reason;
        }
        ASSERT_EQ(result.notices.size(), 1u);
        EXPECT_EQ(result.notices[0].text, "Could not connect with the service chosen.");
        EXPECT_EQ(result.notices[0].detail, result.reason);
    }
}

// The window offers the file's services; the one chosen connects, says so
// in the status bar and the log, and a failure shows the dialog again on it.
class ServiceConnect : public ServiceFileTest {
  protected:
    // The base class is built first, so the environment names the test's files before the window
    // exists. m_view refers into m_window and must stay below it.
    testsupport::PolicyWindow m_window{"app"};
    CScriptedView& m_view = m_window.View();
};

TEST_F(ServiceConnect, TheWindowConnectsWithTheServiceChosen) {
    const testsupport::TestDb database;
    ASSERT_TRUE(database.Ok());
    WriteBytes(UserFile(), "[kx_broken]\nport=1\nhost=127.0.0.1\n" + Entry("kx_good", database.Name()));
    std::vector<std::vector<std::string>> offered;
    std::vector<int> selected;
    int showing = 0;
    // Plays the user inside OnCommand and runs once for each showing of the dialog. The entries
    // and the selection are recorded before anything is chosen, so they show what the dialog
    // opened with.
    m_view.connectDialog = [&](CConnectIDDlg& dialog) {
        offered.push_back(dialog.ServiceEntries());
        selected.push_back(dialog.SelectedServiceIndex());
        ++showing;
        if (showing == 1) {
            dialog.OnSelChangeType(2);
            EXPECT_EQ(dialog.ChosenType(), ConnectionType::Service);
            EXPECT_TRUE(dialog.ServiceControlsEnabled());
            EXPECT_FALSE(dialog.RemoteControlsEnabled());
            dialog.OnSelChangeService(0);  // kx_broken: nothing listens on port 1
        } else {
            // Shown again on the service tried.
            EXPECT_EQ(dialog.SelectedTypeIndex(), 2);
            EXPECT_TRUE(dialog.ServiceControlsEnabled());
            // Only the service changes here; the type must already be right. Names are sorted, so
            // 0 is kx_broken and 1 is kx_good.
            dialog.OnSelChangeService(1);
        }
        dialog.OnConnect();
    };
    CKestraneDlg& dlg = m_window.Dlg();
    dlg.OnCommand(cmd::kConnect);
    ASSERT_EQ(showing, 2);
    EXPECT_EQ(offered[0], (std::vector<std::string>{"kx_broken", "kx_good"}));
    EXPECT_EQ(selected[1], 0);
    ASSERT_TRUE(dlg.IsConnected());
    EXPECT_EQ(m_view.messages, (std::vector<std::string>{"Could not connect with the service chosen.",
                                                         "Connect Vardel Database Successfully!"}));
    ASSERT_FALSE(m_view.detailedMessages.empty());
    EXPECT_NE(m_view.detailedMessages[0].second.find("port 1 failed"), std::string::npos)
        << m_view.detailedMessages[0].second;
    EXPECT_EQ(m_view.statusPanes[0], "Connected to Service(kx_good), not encrypted");
    EXPECT_EQ(m_window.LastLogMessage(), "Connected to Service(kx_good), not encrypted");
    // Backup and restore run on this host's database only.
    EXPECT_FALSE(dlg.IsCommandEnabled(cmd::kDatabaseBackup));

    // The next Connect opens on the service connected with: Connect alone
    // connects with it again.
    dlg.OnCommand(cmd::kDisconnect);
    // Replaced because the first handler would pick service 1 itself on a third showing and so
    // hide whether the dialog remembered it. This one chooses nothing and only connects.
    m_view.connectDialog = [&](CConnectIDDlg& dialog) {
        ++showing;
        EXPECT_EQ(dialog.SelectedTypeIndex(), 2);
        EXPECT_EQ(dialog.ChosenType(), ConnectionType::Service);
        EXPECT_TRUE(dialog.ServiceControlsEnabled());
        EXPECT_EQ(dialog.SelectedServiceIndex(), 1);
        dialog.OnConnect();
    };
    dlg.OnCommand(cmd::kConnect);
    EXPECT_EQ(showing, 3);
    EXPECT_TRUE(dlg.IsConnected());
    EXPECT_EQ(m_view.statusPanes[0], "Connected to Service(kx_good), not encrypted");
}

}  // namespace
}  // namespace kestrane::testing
