// Remote connections against two servers: the test cluster, which offers no
// encryption, and the TLS cluster of this folder (tls_cluster.sh), whose
// certificate was made at test time by an authority of its own, for the
// address 127.0.0.1 only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/ConnectIDDlg.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "services/DatabaseTool.h"
#include "services/Session.h"
#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"
#include "util/Wipe.h"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using Failure = RemoteConnectResult::Failure;
using testsupport::ReadBytes;
using testsupport::ShellQuoted;
using testsupport::TempDir;
using testsupport::TestPort;
using testsupport::WriteBytes;

// The TLS cluster listens one port above the test cluster: a TestPort() of "5440" gives "5441".
// The text has to be a number, since std::stoi throws on anything else.
std::string TlsPort() { return std::to_string(std::stoi(TestPort()) + 1); }
// With the variable unset this yields the relative path certs. The fallback is needed because a
// path must not be built from the null pointer that getenv returns then.
fs::path Certificates() {
    const char* dir = std::getenv("KESTRANE_TEST_TLS_DIR");
    return fs::path(dir != nullptr ? dir : "") / "certs";
}
// The authority that signed the TLS cluster's certificate, and one that did not.
std::string CaFile() { return (Certificates() / "ca.crt").string(); }
std::string OtherCaFile() { return (Certificates() / "other-ca.crt").string(); }

// Each character is picked by a remainder from 0 to 15, so the text holds only 0-9 and a-f.
// Callers rely on that: they put it into SQL, a password file and search texts without escaping.
// The engine is seeded afresh on each call.
std::string RandomHex(std::size_t length) {
    std::random_device device;
    std::mt19937_64 engine(device());
    const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += digits[engine() % 16];
    return text;
}

// An empty part is found in any text, so a table row checks something here only if its expected
// text is not empty.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A login role with a random password on the cluster at `port`, dropped when
// the object goes (declare it before whatever connects as it).
class LoginRole {
  public:
    // Opens an administrator's connection to the postgres database first, then creates the role
    // over it. The checks are EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit LoginRole(const std::string& port)
        : m_admin(
              db::Connection::Open(db::ConnectParams{"127.0.0.1", port, "", "", "postgres", "postgres", ""})),
          name("kx_remote_" + RandomHex(10)),
          password(RandomHex(24)) {
        EXPECT_TRUE(m_admin.Ok()) << m_admin.ErrorMessage();
        // Name and password go into the statement as they are. That works because both are made of
        // lower-case letters, digits and underscores: nothing ends the quoted password early, and
        // PostgreSQL's folding of unquoted names to lower case leaves the name unchanged.
        EXPECT_TRUE(
            m_admin.ExecuteScript("create role " + name + " login password '" + password + "'").CommandOk());
    }
    // "if exists" keeps this harmless when the creation failed. The result is dropped, since a
    // destructor has nobody to hand it to.
    ~LoginRole() { (void)m_admin.ExecuteScript("drop role if exists " + name); }
    // A copy would drop the role when it goes, while the original is still in use.
    LoginRole(const LoginRole&) = delete;
    LoginRole& operator=(const LoginRole&) = delete;

  private:
    // Stays open for the life of the object, because the destructor sends its drop over the same
    // connection. Members are destroyed only after the destructor's body, so it is still usable
    // there.
    db::Connection m_admin;

  public:
    const std::string name;
    const std::string password;
};

// Sets an environment variable for the life of the object (unset: nothing).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        // The old value is copied before anything is changed: the pointer from getenv may no
        // longer be valid after setenv or unsetenv.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the state found at construction. Objects for the same variable may be nested, as
    // long as the inner one goes first, which scopes guarantee.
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
    // Only the pointer is kept, so the name must outlive the object. The callers here pass string
    // literals.
    const char* m_name;
    // Empty optional means that the variable was not set at all, which is restored differently
    // from one set to an empty text.
    std::optional<std::string> m_old;
};

// A port on which nothing listens: bound for a moment, then given back.
std::string ClosedPort() {
    // sin_port stays 0 from the braces below, which asks the kernel to choose a free port;
    // getsockname then tells which one it was. The socket never listens, and after the close
    // nothing holds the number, so it should be used soon after the call.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free port";
    }
    close(probe);
    // The address holds the port in network byte order. Without ntohs a little-endian machine
    // would print port 8080 (0x1F90) as 36895 (0x901F).
    return std::to_string(ntohs(address.sin_port));
}

// No password from anywhere but the attempt itself: no PGPASSWORD, and a
// password file that does not exist unless a test writes it.
class WithoutPasswordSources : public ::testing::Test {
  protected:
    // The order of the members matters: the password file's path is built from the directory, and
    // the PGPASSFILE setting from that path. Destruction runs backwards, so the environment is
    // restored before the directory goes.
    TempDir m_dir{"connection"};
    fs::path m_passFile = m_dir.Path() / "pgpass";
    ScopedEnv m_noPassword{"PGPASSWORD", std::nullopt};
    ScopedEnv m_passFileSetting{"PGPASSFILE", m_passFile.string()};
    // libpq falls back on PGSSLMODE when a connection names no mode, so a value from the
    // developer's shell would change the outcome of the cases that leave the mode open.
    ScopedEnv m_noSslMode{"PGSSLMODE", std::nullopt};
    // A service entry could likewise fill in connection settings that an attempt leaves out.
    ScopedEnv m_noService{"PGSERVICE", std::nullopt};
};

// ---- The session's attempt --------------------------------------------------

using RemoteAttempt = WithoutPasswordSources;

// Tries the encryption choices against both servers and compares the result, the session's state
// and the notice. Two roles are needed because a role exists only on the cluster where it was
// created.
TEST_F(RemoteAttempt, EncryptionAskedForAndWhatTheSessionSays) {
    LoginRole tlsRole(TlsPort());
    LoginRole plainRole(TestPort());
    struct Case {
        const char* name;
        // A reference, because LoginRole cannot be copied. Both roles are declared before the
        // table and outlive it.
        const LoginRole& role;
        std::string port;
        std::string address;
        Encryption encryption;
        std::string caFile;
        Failure failure;
        // Connected: the encryption text; else a part of the library's reason.
        std::string expected;
    };
    const Case cases[] = {
        {"tls, require", tlsRole, TlsPort(), "127.0.0.1", Encryption::Required, "", Failure::None, "TLS 1.3"},
        {"tls, prefer", tlsRole, TlsPort(), "127.0.0.1", Encryption::IfOffered, "", Failure::None, "TLS 1.3"},
        {"tls, verify with its authority", tlsRole, TlsPort(), "127.0.0.1", Encryption::Verified, CaFile(),
         Failure::None, "TLS 1.3"},
        {"tls, verify with another authority", tlsRole, TlsPort(), "127.0.0.1", Encryption::Verified,
         OtherCaFile(), Failure::Certificate, "certificate verify failed"},
        {"tls, verify a name the certificate does not hold", tlsRole, TlsPort(), "localhost",
         Encryption::Verified, CaFile(), Failure::Certificate, "does not match host name \"localhost\""},
        {"tls, verify with a missing file", tlsRole, TlsPort(), "127.0.0.1", Encryption::Verified,
         (Certificates() / "none.crt").string(), Failure::Certificate, "none.crt"},
        {"plain, prefer", plainRole, TestPort(), "127.0.0.1", Encryption::IfOffered, "", Failure::None,
         "not encrypted"},
        {"plain, require", plainRole, TestPort(), "127.0.0.1", Encryption::Required, "", Failure::Refused,
         "server does not support SSL"},
        {"plain, verify", plainRole, TestPort(), "127.0.0.1", Encryption::Verified, CaFile(),
         Failure::Refused, "server does not support SSL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row, so that no connection or failure is carried over from the
        // row before.
        Session session((m_dir.Path() / "Kestrane.log").string());
        RemoteConnectOptions options{c.address, c.role.name, c.role.password, c.encryption, c.caFile};
        // Set apart from the other options; left alone, the port would be the default 6432, where
        // neither cluster need be listening.
        options.port = c.port;
        const RemoteConnectResult result = session.ConnectRemote(options);
        EXPECT_EQ(result.failure, c.failure) << result.reason;
        EXPECT_EQ(session.Connected(), c.failure == Failure::None);
        if (c.failure == Failure::None) {
            // Compared as a whole, while a failure's reason below is only searched for a part,
            // because the library's message also names host, port and the like.
            EXPECT_EQ(result.encryption, c.expected);
            EXPECT_TRUE(result.notices.empty());
            EXPECT_EQ(session.Type(), ConnectionType::RemoteServer);
        } else {
            EXPECT_TRUE(Contains(result.reason, c.expected)) << result.reason;
            // The reason is the message's detail; a refused certificate has a message of its own.
            ASSERT_EQ(result.notices.size(), 1u);
            EXPECT_EQ(result.notices[0].text, c.failure == Failure::Certificate
                                                  ? texts::kCertificateRefused
                                                  : texts::kRemoteConnectFailed);
            EXPECT_EQ(result.notices[0].detail, result.reason);
            // Db() can still be called after a failed attempt; it then gives a connection that is
            // not Ok.
            EXPECT_FALSE(session.Db().Ok());
        }
    }
}

// Runs one role through five ways to fail. Only the missing password has a Failure value of its
// own; the other four are all Refused and differ just in the reason, which therefore has to reach
// the user.
TEST_F(RemoteAttempt, EachFailureTellsItsOwnReason) {
    LoginRole role(TestPort());
    // A server that takes the connection and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Listening is enough: the kernel completes the TCP handshake without any accept. The client
    // is connected, sends its first message and waits until its time limit ends the attempt.
    ASSERT_EQ(listen(silent, 4), 0);
    const std::string silentPort = std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* name;
        std::string address;
        std::string port;
        std::string password;
        Failure failure;
        std::string reason;
    };
    // The added "x" makes the password differ from the random one for certain. Names under
    // .invalid are reserved and never resolve. The last row depends on the fixture: with
    // PGPASSWORD unset and no password file, libpq finds nothing to answer the server with.
    const Case cases[] = {
        {"wrong password", "127.0.0.1", TestPort(), role.password + "x", Failure::Refused,
         "password authentication failed for user \"" + role.name + "\""},
        {"nothing listens", "127.0.0.1", ClosedPort(), role.password, Failure::Refused, "Connection refused"},
        {"unknown host", "kestrane-no-such-host.invalid", TestPort(), role.password, Failure::Refused,
         "could not translate host name"},
        {"no answer", "127.0.0.1", silentPort, role.password, Failure::Refused, "timeout expired"},
        {"no password anywhere", "127.0.0.1", TestPort(), "", Failure::PasswordNeeded,
         "no password supplied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session((m_dir.Path() / "Kestrane.log").string());
        RemoteConnectOptions options{c.address, role.name, c.password};
        options.port = c.port;
        const RemoteConnectResult result = session.ConnectRemote(options);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_TRUE(Contains(result.reason, c.reason)) << result.reason;
        // ASSERT, because the lines after it read element 0.
        ASSERT_EQ(result.notices.size(), 1u);
        if (c.failure == Failure::PasswordNeeded) {
            // The server wanted the password that was left empty.
            EXPECT_EQ(result.notices[0].text, texts::kRemoteFieldsEmpty);
        } else {
            EXPECT_EQ(result.notices[0].text, texts::kRemoteConnectFailed);
            EXPECT_EQ(result.notices[0].detail, result.reason);
        }
    }
    // Closed only after the loop, since the "no answer" row needs the socket listening while it
    // runs.
    close(silent);
}

// Needs no server: it only looks at how the options become connection parameters. The steps build
// on each other, as the same options object is changed from one check to the next.
TEST(RemoteConnectSettings, VerifyUsesTheCaFileOrTheDefaultTheLibraryTakes) {
    RemoteConnectOptions options{"10.0.0.5", "admin", "pw"};
    // Options without a chosen encryption name no mode and no certificate file, which leaves libpq
    // to its own default, prefer.
    EXPECT_EQ(RemoteConnectParams(options).sslMode, "");
    EXPECT_EQ(RemoteConnectParams(options).sslRootCert, "");
    options.encryption = Encryption::Required;
    EXPECT_EQ(RemoteConnectParams(options).sslMode, "require");
    options.encryption = Encryption::Verified;
    EXPECT_EQ(RemoteConnectParams(options).sslMode, "verify-full");
    // Before version 16 the library knows no "system": its own default file stays.
    EXPECT_EQ(RemoteConnectParams(options).sslRootCert, db::SystemTrustStoreSupported() ? "system" : "");
    // A file that was named takes the place of the system's store.
    options.caFile = "/etc/ssl/ours.crt";
    EXPECT_EQ(RemoteConnectParams(options).sslRootCert, "/etc/ssl/ours.crt");
    // Port and database were never set here, so these are the defaults that the options bring
    // along.
    EXPECT_EQ(RemoteConnectParams(options).port, "6432");
    EXPECT_EQ(RemoteConnectParams(options).database, "vxpolicy");
}

// ---- Through the window -------------------------------------------------------

using Fields = std::array<std::string, 4>;
// One element for each of the dialog's four address fields; the status bar shows them joined as
// 127.0.0.1.
const Fields kLoopback = {"127", "0", "0", "1"};

// Answers each showing of the connection dialog with the next action.
class DialogScript {
  public:
    using Action = std::function<void(CConnectIDDlg&)>;
    // The callback holds this object's address. The script must therefore stay in place and alive
    // for as long as the view may show the dialog.
    explicit DialogScript(CScriptedView& view) {
        view.connectDialog = [this](CConnectIDDlg& dialog) {
            // Recorded before the action runs, so the two lists tell what the dialog opened with
            // and not what the action then entered.
            encryptionShown.push_back(dialog.ChosenEncryption());
            caFileShown.push_back(dialog.m_caFileText);
            if (actions.empty()) {
                ADD_FAILURE() << "connection dialog shown more often than scripted";
                // Cancelling lets the command end. The test then fails with the message above
                // instead of being asked again and again.
                dialog.OnCancel();
                return;
            }
            // Taken off the queue before it runs, so the queue already stands at the next showing,
            // whatever the action sets off.
            Action action = std::move(actions.front());
            actions.pop_front();
            action(dialog);
        };
    }
    std::deque<Action> actions;
    std::vector<Encryption> encryptionShown;
    std::vector<std::string> caFileShown;
};

// Builds an action that fills in the dialog and presses Connect. Its arguments are captured by
// value, because it runs long after this call has returned.
DialogScript::Action Remote(std::string user, std::string password,
                            Encryption encryption = Encryption::IfOffered, std::string caFile = {}) {
    return [=](CConnectIDDlg& dialog) {
        // Comes first, because picking a type empties the fields: done later, it would wipe what
        // was just entered.
        dialog.OnSelChangeType(1);
        dialog.m_addressFields = kLoopback;
        dialog.m_userNameText = user;
        dialog.m_passwordText = password;
        // The enumeration's value serves as the index in the dialog's list, so the order of the
        // two must stay the same.
        dialog.OnSelChangeEncryption(static_cast<int>(encryption));
        dialog.m_caFileText = caFile;
        dialog.OnConnect();
    };
}
DialogScript::Action Cancel() {
    return [](CConnectIDDlg& dialog) { dialog.OnCancel(); };
}

using WindowConnect = WithoutPasswordSources;

// Connects through the dialog as a user would, then compares the three places that name the
// encryption. The status text must match exactly and be the last log message too; the connection
// info is searched for parts, since cipher and key size depend on what the two sides agree on.
TEST_F(WindowConnect, StatusBarLogAndConnectionInfoNameTheEncryption) {
    LoginRole tlsRole(TlsPort());
    LoginRole plainRole(TestPort());
    struct Case {
        const char* name;
        const LoginRole& role;
        std::string port;
        Encryption encryption;
        std::string caFile;
        std::string status;
        std::vector<std::string> infoParts;
    };
    const Case cases[] = {
        {"require",
         tlsRole,
         TlsPort(),
         Encryption::Required,
         "",
         "Connected to RemoteServer(127.0.0.1), TLS 1.3",
         {"Encryption: TLS 1.3 (sslmode require)", "Cipher: TLS_", " bits)",
          "Certificate subject: /O=Kestrane Tests/CN=127.0.0.1"}},
        {"verify",
         tlsRole,
         TlsPort(),
         Encryption::Verified,
         CaFile(),
         "Connected to RemoteServer(127.0.0.1), TLS 1.3",
         {"Encryption: TLS 1.3 (sslmode verify-full)",
          "Certificate subject: /O=Kestrane Tests/CN=127.0.0.1"}},
        {"prefer on a server without TLS",
         plainRole,
         TestPort(),
         Encryption::IfOffered,
         "",
         "Connected to RemoteServer(127.0.0.1), not encrypted",
         {"Encryption: not encrypted (sslmode prefer)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PolicyWindow window("connection");
        CKestraneDlg& dlg = window.Dlg();
        CScriptedView& view = window.View();
        // The scripted action enters no port, so the session has to be told which cluster is meant
        // before the command runs.
        dlg.GetSession().SetServerPort(c.port);
        DialogScript script(view);
        script.actions = {Remote(c.role.name, c.role.password, c.encryption, c.caFile)};
        dlg.OnCommand(cmd::kConnect);
        // ASSERT, since the info checks make no sense without a connection. On failure it prints
        // the detail of the first message, if there is one.
        ASSERT_TRUE(dlg.IsConnected())
            << (view.detailedMessages.empty() ? "" : view.detailedMessages[0].second);
        EXPECT_EQ(view.statusPanes[0], c.status);
        EXPECT_EQ(window.LastLogMessage(), c.status);

        dlg.OnCommand(cmd::kConnectionInfo);
        // The info text arrives as a success message, and the newest is taken. The check before it
        // is needed, as back() on an empty vector is undefined.
        ASSERT_FALSE(view.successes.empty());
        const std::string info = view.successes.back();
        EXPECT_TRUE(Contains(info, "Server: 127.0.0.1, port " + c.port)) << info;
        EXPECT_TRUE(Contains(info, "Database: vxpolicy, user " + c.role.name)) << info;
        // Ties the test to clusters of PostgreSQL 15; another major version needs a change here.
        EXPECT_TRUE(Contains(info, "Server version: 15.")) << info;
        for (const std::string& part : c.infoParts) {
            EXPECT_TRUE(Contains(info, part)) << info;
        }
        // In this table the IfOffered row is the one on the plain server, where there is no cipher
        // to report.
        if (c.encryption == Encryption::IfOffered) {
            EXPECT_FALSE(Contains(info, "Cipher")) << info;
        }
        // Nothing of it holds the password.
        EXPECT_FALSE(Contains(view.logPane + info + ReadBytes(window.LogPath()), c.role.password));

        // Without a connection the info command must not be offered.
        dlg.OnCommand(cmd::kDisconnect);
        EXPECT_FALSE(dlg.IsCommandEnabled(cmd::kConnectionInfo));
    }
}

TEST_F(WindowConnect, RefusedCertificateShowsTheLibraryReasonAndTheDialogAgain) {
    LoginRole role(TlsPort());
    testsupport::PolicyWindow window("connection");
    CKestraneDlg& dlg = window.Dlg();
    CScriptedView& view = window.View();
    dlg.GetSession().SetServerPort(TlsPort());
    DialogScript script(view);
    script.actions = {Remote(role.name, role.password, Encryption::Verified, OtherCaFile()), Cancel()};
    // One command covers both showings: the first action's attempt is refused, the message
    // appears, the dialog comes back and the second action cancels it.
    dlg.OnCommand(cmd::kConnect);
    EXPECT_FALSE(dlg.IsConnected());
    ASSERT_EQ(view.detailedMessages.size(), 1u);
    EXPECT_EQ(view.detailedMessages[0].first, texts::kCertificateRefused);
    EXPECT_TRUE(Contains(view.detailedMessages[0].second, "certificate verify failed"))
        << view.detailedMessages[0].second;
    // Shown again with the same encryption and file; the next Connect opens with them too.
    EXPECT_EQ(script.encryptionShown, (std::vector<Encryption>{Encryption::IfOffered, Encryption::Verified}));
    // One entry for each showing: the empty text belongs to the first, before anything was
    // entered, and the file to the second.
    EXPECT_EQ(script.caFileShown, (std::vector<std::string>{"", OtherCaFile()}));
    // The two earlier actions are used up, so the second Connect needs one of its own. It cancels
    // at once, because only what the dialog opens with matters.
    script.actions = {Cancel()};
    dlg.OnCommand(cmd::kConnect);
    EXPECT_EQ(script.encryptionShown.back(), Encryption::Verified);
    EXPECT_EQ(script.caFileShown.back(), OtherCaFile());
    EXPECT_EQ(view.statusPanes[0], "Disconnected");
}

// Leaves the dialog's password empty, so that libpq has to look in the file named by PGPASSFILE. A
// wrong entry and a missing one give different messages: the first was turned down by the server,
// the second left nothing to send.
TEST_F(WindowConnect, EmptyPasswordComesFromThePasswordFile) {
    LoginRole role(TestPort());
    struct Case {
        const char* name;
        std::string passFileLine;
        bool connected;
        std::vector<std::string> messages;
    };
    // A line of the file reads host:port:database:user:password, and * matches any value. Role
    // name and password hold no colon or backslash, which would need escaping there.
    const Case cases[] = {
        {"entry for the server",
         "127.0.0.1:" + TestPort() + ":vxpolicy:" + role.name + ":" + role.password,
         true,
         {"Connect Vardel Database Successfully!"}},
        {"entry with a wrong password",
         "127.0.0.1:*:*:" + role.name + ":wrong",
         false,
         {"Please input correct Server IP, UserName and Password"}},
        {"no entry", "", false, {"Database IP, Username or Password is empty!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, so the last one starts from an empty file and not from the
        // wrong entry before it.
        WriteBytes(m_passFile, c.passFileLine.empty() ? "" : c.passFileLine + "\n");
        // The library reads only a file no one else may read.
        ASSERT_EQ(chmod(m_passFile.c_str(), 0600), 0);
        testsupport::PolicyWindow window("connection");
        window.Dlg().GetSession().SetServerPort(TestPort());
        DialogScript script(window.View());
        script.actions = {Remote(role.name, "")};
        // A failed attempt brings the dialog back, and that second showing needs an action too.
        if (!c.connected) script.actions.push_back(Cancel());
        window.Dlg().OnCommand(cmd::kConnect);
        EXPECT_EQ(window.Dlg().IsConnected(), c.connected);
        // The whole list is compared, so an additional message fails the test as well.
        EXPECT_EQ(window.View().messages, c.messages);
    }
}

TEST(ConnectDialogPassword, EmptiedFieldsAndTheDialogWipeIt) {
    // At 46 characters the text does not fit inside the string object (libstdc++ keeps up to 15
    // there), so it lies in a heap buffer whose address can be watched.
    const std::string secret = "a password longer than any short-string buffer";
    CConnectIDDlg dialog;
    dialog.OnInitDialog();
    dialog.OnSelChangeType(1);
    dialog.m_passwordText = secret;
    // Taken after the assignment, which may have moved the text to a new buffer.
    const char* typed = dialog.m_passwordText.data();
    // Picking a type empties the fields; the buffer stays the string's own.
    dialog.OnSelChangeType(0);
    EXPECT_EQ(dialog.m_passwordText, "");
    // Looks at the old bytes through the saved pointer: all 46 must be zero. Both strings are
    // built with a length, as a plain C string would end at the first zero byte.
    EXPECT_EQ(std::string(typed, secret.size()), std::string(secret.size(), '\0'));

    // The same check on util::Wipe alone, with a copy because the secret is const and its length
    // is still needed.
    std::string copy = secret;
    const char* bytes = copy.data();
    util::Wipe(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(std::string(bytes, secret.size()), std::string(secret.size(), '\0'));
}

// ---- Where the password never goes --------------------------------------------

TEST_F(RemoteAttempt, PasswordReachesNoChildArgvEnvironmentLogOrFile) {
    LoginRole role(TestPort());
    // The administrator's own environment holds it as well.
    const ScopedEnv environment("PGPASSWORD", role.password);
    testsupport::PolicyWindow window("connection");
    CKestraneDlg& dlg = window.Dlg();
    dlg.GetSession().SetServerPort(TestPort());
    DialogScript script(window.View());
    script.actions = {Remote(role.name, role.password)};
    dlg.OnCommand(cmd::kConnect);
    ASSERT_TRUE(dlg.IsConnected());

    // A stand-in for the save/restore tool that keeps what /proc shows of it.
    const fs::path tool = window.Dir() / "tool";
    const fs::path seen = window.Dir() / "seen";
    // $$ is the shell's own process number, also inside the cat commands, so the files show the
    // arguments and environment that the script was started with. The script ends with the status
    // of its last cat, which is what the outcome below rests on.
    WriteBytes(tool, "#!/bin/sh\ncat /proc/$$/cmdline >" + ShellQuoted((seen / "cmdline").string()) +
                         "\ncat /proc/$$/environ >" + ShellQuoted((seen / "environ").string()) + "\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    // Has to exist before the tool runs, because a shell redirection creates files but no
    // directories.
    fs::create_directories(seen);
    const DatabaseToolResult backup =
        BackUpDatabase(dlg.GetSession(), tool.string(), (window.Dir() / "backup.dump").string());
    EXPECT_EQ(backup.outcome, DatabaseToolOutcome::Succeeded);
    // Arguments are separated by zero bytes in /proc. That is why the search text below is built
    // with its length: 10 characters of --username and the zero byte make 11.
    const std::string childArguments = ReadBytes(seen / "cmdline");
    const std::string childEnvironment = ReadBytes(seen / "environ");
    // What was read is the tool's: its user name is there, the password is not.
    ASSERT_TRUE(Contains(childArguments, std::string("--username\0", 11) + role.name)) << childArguments;
    EXPECT_FALSE(Contains(childArguments, role.password));
    // An empty file would pass the two checks that follow without proving anything.
    EXPECT_FALSE(childEnvironment.empty());
    EXPECT_FALSE(Contains(childEnvironment, role.password));
    // Not even the variable's name may be handed on, although this process has it set.
    EXPECT_FALSE(Contains(childEnvironment, "PGPASSWORD="));

    // Disconnecting first puts the end of the connection into the log before it is searched.
    dlg.OnCommand(cmd::kDisconnect);
    EXPECT_FALSE(Contains(window.View().logPane, role.password));
    // Goes through everything below the window's directory, including the files the tool wrote.
    // The tool itself is left out, as this test wrote it.
    for (const auto& entry : fs::recursive_directory_iterator(window.Dir())) {
        if (entry.is_regular_file() && entry.path() != tool) {
            EXPECT_FALSE(Contains(ReadBytes(entry.path()), role.password)) << entry.path();
        }
    }
    // The test's own command line is checked too, since the connection was opened in this process.
    EXPECT_FALSE(Contains(ReadBytes("/proc/self/cmdline"), role.password));
}

// ---- kestrane-cli -------------------------------------------------------------

struct CliResult {
    // -1 stands for a run that did not end by itself, such as one killed by a signal.
    int exitStatus = -1;
    std::string err;
    std::string log;
};

// kestrane-cli as postgres on 127.0.0.1:`port`, database vxpolicy, with
// `environment` (NAME=value words) before it, running "clients".
CliResult RunCliOn(const std::string& port, const std::string& arguments,
                   const std::string& environment = {}) {
    // Each run gets a directory of its own and is started inside it, so that the log and err.txt
    // land there. Both are read into the result before the directory object is destroyed.
    TempDir dir("connection-cli");
    // Arguments and environment are put in unquoted because they may hold several words; callers
    // quote the paths within them. With no environment given, env simply runs the program.
    const std::string command = "cd " + ShellQuoted(dir.Path().string()) + " && env " + environment + " " +
                                ShellQuoted(KESTRANE_CLI_PATH) + " -h 127.0.0.1 -p " + port +
                                " -d vxpolicy " + arguments + " clients >/dev/null 2>err.txt";
    // std::system returns a wait status, not the exit code, which WEXITSTATUS has to take out of
    // it.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(dir.Path() / "err.txt"),
            ReadBytes(dir.Path() / "Kestrane.log")};
}

// Runs the program once for each row and reads its error output, where the --verbose line and the
// reason for a failure both appear.
TEST(CliConnection, SslOptionsVerboseLineAndTheServerReason) {
    const std::string verified = "--sslmode verify-full --sslrootcert " + ShellQuoted(CaFile());
    struct Case {
        const char* name;
        std::string port;
        std::string arguments;
        std::string environment;
        bool connects;
        // Connected: a part of the --verbose line; else of the server's reason.
        std::string expected;
    };
    // The rows with PGSSLMODE pass no --sslmode, which shows that the variable still counts then.
    // Only the start of the cipher's name is compared, as the rest depends on what is agreed. The
    // last row's role does not exist, yet PostgreSQL answers as it does to a wrong password.
    const Case cases[] = {
        {"verified", TlsPort(), verified + " --verbose", "", true,
         "kestrane-cli: connected to 127.0.0.1 port " + TlsPort() +
             ", database vxpolicy, user postgres (TLS 1.3, TLS_"},
        {"verified through the library's variables", TlsPort(), "--verbose",
         "PGSSLMODE=verify-full PGSSLROOTCERT=" + ShellQuoted(CaFile()), true, "(TLS 1.3, TLS_"},
        {"without TLS", TestPort(), "--verbose", "", true, "user postgres (not encrypted)\n"},
        {"another authority", TlsPort(), "--sslmode verify-full --sslrootcert " + ShellQuoted(OtherCaFile()),
         "", false, "certificate verify failed"},
        {"required from a server without TLS", TestPort(), "--sslmode require", "", false,
         "server does not support SSL"},
        {"required through PGSSLMODE", TestPort(), "", "PGSSLMODE=require", false,
         "server does not support SSL"},
        {"wrong password", TestPort(), "-U kx_no_such_role", "PGPASSWORD=wrong", false,
         "password authentication failed for user \"kx_no_such_role\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult run = RunCliOn(c.port, c.arguments, c.environment);
        EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
        // The exit status is not compared here, only that no connection error was printed; the
        // expected text above already shows the connection.
        if (c.connects) {
            EXPECT_FALSE(Contains(run.err, "could not connect")) << run.err;
        } else {
            EXPECT_EQ(run.exitStatus, 2);
            // One line: what failed, with the library's reason.
            EXPECT_TRUE(run.err.starts_with("kestrane-cli: could not connect: ")) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    // The log names the encryption as the window's status bar does.
    EXPECT_TRUE(
        Contains(RunCliOn(TlsPort(), verified).log, "Connected to RemoteServer(127.0.0.1), TLS 1.3\r\n"));

    // "verify" is close to two real modes but is neither, and it is not completed to one. The
    // message lists the accepted values, and the status is 2, the same as for a failed connection.
    const CliResult bad = RunCliOn(TestPort(), "--sslmode verify");
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_TRUE(
        bad.err.starts_with("kestrane-cli: --sslmode takes disable, allow, prefer, require, verify-ca or "
                            "verify-full, not \"verify\"\n"))
        << bad.err;
}

}  // namespace
}  // namespace kestrane::testing
