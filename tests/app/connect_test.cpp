// The connection dialog, and Connect and Disconnect against the test cluster:
// the local host values, and a remote server reached as 127.0.0.1 with a role
// that has a password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <random>

#include "WindowFixture.h"
#include "app/ConnectIDDlg.h"
#include "app/Resource.h"

namespace kestrane::testing {
namespace {

using Fields = std::array<std::string, 4>;
const Fields kLoopback = {"127", "0", "0", "1"};

std::string RandomHex(std::size_t length) {
    std::random_device device;
    std::mt19937_64 engine(device());
    const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += digits[engine() % 16];
    return text;
}

// What a showing of the dialog looked like after its set-up.
struct Showing {
    int selectedType;
    bool remoteEnabled;
    Fields fields;
    std::string userName;
    std::string password;
};

// Answers each showing of the connection dialog with the next action; records
// the showings. A showing without an action left is a failure (and cancelled).
class DialogScript {
  public:
    using Action = std::function<void(CConnectIDDlg&)>;
    explicit DialogScript(CScriptedView& view) {
        view.connectDialog = [this](CConnectIDDlg& dialog) {
            showings.push_back({dialog.SelectedTypeIndex(), dialog.RemoteControlsEnabled(),
                                dialog.m_addressFields, dialog.m_userNameText, dialog.m_passwordText});
            if (actions.empty()) {
                // Closing would make Connect try again for ever: end the test's loop.
                ADD_FAILURE() << "connection dialog shown more often than scripted";
                dialog.OnCancel();
                return;
            }
            Action action = std::move(actions.front());
            actions.pop_front();
            action(dialog);
        };
    }
    std::deque<Action> actions;
    std::vector<Showing> showings;
};

DialogScript::Action Remote(Fields fields, std::string user, std::string password) {
    return [=](CConnectIDDlg& dialog) {
        dialog.OnSelChangeType(1);
        dialog.m_addressFields = fields;
        dialog.m_userNameText = user;
        dialog.m_passwordText = password;
        dialog.OnConnect();
    };
}
DialogScript::Action LocalHost() {
    return [](CConnectIDDlg& dialog) {
        dialog.OnSelChangeType(0);
        dialog.OnConnect();
    };
}
DialogScript::Action Cancel() {
    return [](CConnectIDDlg& dialog) { dialog.OnCancel(); };
}
DialogScript::Action CloseBox() {
    return [](CConnectIDDlg&) {};
}

// ---- The dialog's own logic --------------------------------------------------

using ConnectDialog = WindowTest;

TEST_F(ConnectDialog, OpensOnLocalHostAndTypeChoiceEnablesAndEmptiesRemoteControls) {
    CConnectIDDlg dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.TypeEntries(), (std::vector<std::string>{"Local Host", "Remote Server", "Service"}));
    EXPECT_EQ(dialog.SelectedTypeIndex(), 0);
    EXPECT_FALSE(dialog.RemoteControlsEnabled());
    EXPECT_EQ(dialog.ChosenType(), ConnectionType::LocalHost);

    dialog.m_addressFields = kLoopback;
    dialog.m_userNameText = "someone";
    dialog.m_passwordText = "secret";
    dialog.OnSelChangeType(1);
    EXPECT_TRUE(dialog.RemoteControlsEnabled());
    EXPECT_EQ(dialog.m_chosenEntryText, "Remote Server");
    EXPECT_EQ(dialog.m_addressFields, Fields{});
    EXPECT_EQ(dialog.m_userNameText, "");
    EXPECT_EQ(dialog.m_passwordText, "");
    EXPECT_EQ(dialog.ChosenType(), ConnectionType::RemoteServer);

    dialog.m_addressFields = kLoopback;
    dialog.m_userNameText = "someone";
    dialog.OnSelChangeType(0);
    EXPECT_FALSE(dialog.RemoteControlsEnabled());
    EXPECT_EQ(dialog.m_addressFields, Fields{});
    EXPECT_EQ(dialog.m_userNameText, "");
    EXPECT_EQ(dialog.ChosenType(), ConnectionType::LocalHost);
}

TEST_F(ConnectDialog, SubmitReadsBlankFieldsAsZeroAndTellsWhichWereBlank) {
    struct Case {
        Fields fields;
        const char* address;
        std::array<bool, 4> blank;
    };
    const Case cases[] = {
        {{"192", "168", "1", ""}, "192.168.1.0", {false, false, false, true}},
        {{"10", "0", "0", "5"}, "10.0.0.5", {false, false, false, false}},
        {{"", "", "", ""}, "0.0.0.0", {true, true, true, true}},
        {{"255", " 7 ", "", "0"}, "255.7.0.0", {false, false, true, false}},
    };
    for (const auto& c : cases) {
        CConnectIDDlg dialog;
        dialog.OnInitDialog();
        dialog.OnSelChangeType(1);
        dialog.m_addressFields = c.fields;
        dialog.m_userNameText = "user";
        dialog.m_passwordText = "pw";
        EXPECT_FALSE(dialog.Submitted().has_value());
        dialog.OnConnect();
        EXPECT_TRUE(dialog.Ended());
        EXPECT_EQ(dialog.EndResult(), kIdOk);
        ASSERT_TRUE(dialog.Submitted().has_value());
        const ConnectRequest& request = *dialog.Submitted();
        EXPECT_EQ(request.address, c.address);
        EXPECT_EQ(request.addressFieldBlank, c.blank) << c.address;
        EXPECT_EQ(request.userName, "user");
        EXPECT_EQ(request.password, "pw");
    }
}

// A value that cannot be used is refused in the dialog, which stays open
// with every value as typed; nothing is read as some other value.
TEST_F(ConnectDialog, RefusesAnAddressPartOver255AndAPortOutside1To65535) {
    struct Case {
        const char* name;
        Fields fields;
        std::string port;
        // Empty: submitted, with `submittedPort`.
        std::string refusal;
        std::array<bool, 4> invalidFields;
        std::string submittedPort;
    };
    const std::string portRefusal = "The port must be a whole number from 1 to 65535.";
    const Case cases[] = {
        {"a last part of 999",
         {"127", "0", "0", "999"},
         "6432",
         "Part 4 of the server address, 999, is not a number from 0 to 255.",
         {false, false, false, true},
         ""},
        {"a first part of 256",
         {"256", "0", "0", "1"},
         "6432",
         "Part 1 of the server address, 256, is not a number from 0 to 255.",
         {true, false, false, false},
         ""},
        {"a part that is no number",
         {"10", "x", "0", "1"},
         "6432",
         "Part 2 of the server address, x, is not a number from 0 to 255.",
         {false, true, false, false},
         ""},
        {"port 0", kLoopback, "0", portRefusal, {}, ""},
        {"port 65536", kLoopback, "65536", portRefusal, {}, ""},
        {"an empty port", kLoopback, "", portRefusal, {}, ""},
        {"a negative port", kLoopback, "-1", portRefusal, {}, ""},
        {"a port with a letter", kLoopback, "64a", portRefusal, {}, ""},
        {"the highest port", kLoopback, "65535", "", {}, "65535"},
        {"a port with blanks and a leading zero", kLoopback, " 07000 ", "", {}, "7000"},
        {"parts of 255 and 0", {"255", "0", "00", "1"}, "1", "", {}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectIDDlg dialog;
        dialog.OnInitDialog();
        dialog.OnSelChangeType(1);
        dialog.m_addressFields = c.fields;
        dialog.m_userNameText = "user";
        dialog.m_portText = c.port;
        EXPECT_EQ(dialog.InvalidAddressFields(), c.invalidFields);
        dialog.OnConnect();
        EXPECT_EQ(dialog.ProblemText(), c.refusal);
        EXPECT_EQ(dialog.Ended(), c.refusal.empty());
        EXPECT_EQ(dialog.Submitted().has_value(), c.refusal.empty());
        // Nothing typed was changed.
        EXPECT_EQ(dialog.m_addressFields, c.fields);
        EXPECT_EQ(dialog.m_portText, c.port);
        if (dialog.Submitted()) {
            EXPECT_EQ(dialog.Submitted()->port, c.submittedPort);
        }
    }
    // The local host and the port: a port typed for a remote server does not
    // stop a local connection.
    CConnectIDDlg dialog;
    dialog.OnInitDialog();
    dialog.m_portText = "99999";
    dialog.OnConnect();
    EXPECT_TRUE(dialog.Ended());
}

TEST_F(ConnectDialog, ServiceChoiceOffersTheFilesNamesAndSaysWhatIsWrongWithThem) {
    CConnectIDDlg dialog;
    dialog.OfferServices(
        {{"archive", "policy"}, {"service file \"/x\", line 3: \"port \" is not a setting"}});
    dialog.OnInitDialog();
    // The problems of the files show only with "Service" chosen.
    EXPECT_EQ(dialog.ProblemText(), "");
    dialog.OnSelChangeType(2);
    EXPECT_EQ(dialog.ChosenType(), ConnectionType::Service);
    EXPECT_TRUE(dialog.ServiceControlsEnabled());
    EXPECT_FALSE(dialog.RemoteControlsEnabled());
    EXPECT_EQ(dialog.ServiceEntries(), (std::vector<std::string>{"archive", "policy"}));
    EXPECT_EQ(dialog.SelectedServiceIndex(), 0);
    EXPECT_EQ(dialog.ProblemText(), "service file \"/x\", line 3: \"port \" is not a setting");
    dialog.OnSelChangeService(1);
    dialog.OnConnect();
    ASSERT_TRUE(dialog.Submitted().has_value());
    EXPECT_EQ(dialog.Submitted()->service, "policy");

    // No service to choose: Connect is refused and says so.
    CConnectIDDlg empty;
    empty.OfferServices({{}, {"no service file: \"/home/a/.pg_service.conf\" and \"/etc/x\" do not exist"}});
    empty.OnInitDialog();
    empty.OnSelChangeType(2);
    EXPECT_EQ(empty.SelectedServiceIndex(), -1);
    empty.OnConnect();
    EXPECT_FALSE(empty.Ended());
    EXPECT_EQ(empty.ProblemText(), "Choose a service from the service file.");
    // Choosing another type takes the refusal away.
    empty.OnSelChangeType(0);
    EXPECT_EQ(empty.ProblemText(), "");
}

// The dialog opens on the choice the window last connected with; a service
// no longer offered is not replaced by another, so Connect refuses.
TEST_F(ConnectDialog, OpensOnTheChoiceConnectedWithLast) {
    struct Case {
        const char* name;
        ConnectionType last;
        std::string service;
        int type;
        bool remote;
        bool serviceEnabled;
        int serviceIndex;
    };
    const Case cases[] = {
        {"never connected", ConnectionType::NotSet, "", 0, false, false, -1},
        {"local host", ConnectionType::LocalHost, "", 0, false, false, -1},
        {"remote server", ConnectionType::RemoteServer, "", 1, true, false, -1},
        {"a service still offered", ConnectionType::Service, "policy", 2, false, true, 1},
        {"a service gone from the files", ConnectionType::Service, "gone", 2, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CConnectIDDlg dialog;
        dialog.OfferServices({{"archive", "policy"}, {}});
        dialog.OfferLastChoice(c.last, c.service);
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.SelectedTypeIndex(), c.type);
        EXPECT_EQ(dialog.ChosenType(), c.last == ConnectionType::NotSet ? ConnectionType::LocalHost : c.last);
        EXPECT_EQ(dialog.RemoteControlsEnabled(), c.remote);
        EXPECT_EQ(dialog.ServiceControlsEnabled(), c.serviceEnabled);
        EXPECT_EQ(dialog.SelectedServiceIndex(), c.serviceIndex);
        dialog.OnConnect();
        if (c.last == ConnectionType::Service && c.serviceIndex < 0) {
            EXPECT_FALSE(dialog.Ended());
            EXPECT_EQ(dialog.ProblemText(), "Choose a service from the service file.");
        } else {
            ASSERT_TRUE(dialog.Submitted().has_value());
            EXPECT_EQ(dialog.Submitted()->service, c.service);
        }
    }
}

TEST_F(ConnectDialog, CancelSetsCancelPressedButCloseBoxSetsNothing) {
    CConnectIDDlg dialog;
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.Dismissed());
    dialog.OnClose();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_FALSE(dialog.CancelPressed());
    EXPECT_TRUE(dialog.Dismissed());
    EXPECT_FALSE(dialog.Submitted().has_value());
    dialog.Restart();
    dialog.OnInitDialog();
    dialog.OnCancel();
    EXPECT_TRUE(dialog.Ended());
    EXPECT_TRUE(dialog.CancelPressed());
    EXPECT_FALSE(dialog.Submitted().has_value());
}

// ---- Connect and Disconnect ----------------------------------------------------

using Connect = WindowTest;

TEST_F(Connect, LocalHostConnectsToTheFixedValues) {
    DialogScript script(m_view);
    script.actions = {LocalHost()};
    Dlg().OnCommand(cmd::kConnect);
    ASSERT_EQ(m_view.messages, std::vector<std::string>{"Connect vardel database successfully!"});
    EXPECT_TRUE(Dlg().IsConnected());
    EXPECT_EQ(Dlg().LastConnectOutcome(), ConnectOutcome::Connected);
    // A success shows with the information icon, not the warning.
    EXPECT_EQ(m_view.successes, std::vector<std::string>{"Connect vardel database successfully!"});
    EXPECT_EQ(m_view.statusPanes[0], "Connected to LocalHost");
    EXPECT_EQ(m_view.statusPanes[3], "");
    EXPECT_EQ(FileLog(), (std::vector<std::string>{"Kestrane start up", "Connected to LocalHost"}));
    EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kDatabaseBackup));
    db::Result who = Dlg().Db().Query(db::Sql("select current_user, current_database()"));
    ASSERT_TRUE(who.TuplesOk());
    EXPECT_EQ(who.Text(0, 0), "postgres");
    EXPECT_EQ(who.Text(0, 1), "vxpolicy");

    // Connect is disabled now; the handler itself refuses as well.
    Dlg().OnCommand(cmd::kConnect);
    EXPECT_EQ(script.showings.size(), 1u);
    Dlg().OnConnect();
    EXPECT_EQ(m_view.messages.back(), "Dababase is connected");
    EXPECT_EQ(Dlg().LastConnectOutcome(), ConnectOutcome::AlreadyConnected);
}

TEST_F(Connect, DialogLeftAtFirstShowingDoesNothing) {
    for (const auto& leave : {Cancel(), CloseBox()}) {
        DialogScript script(m_view);
        script.actions = {leave};
        Dlg().OnCommand(cmd::kConnect);
        EXPECT_EQ(script.showings.size(), 1u);
        EXPECT_FALSE(Dlg().IsConnected());
        EXPECT_TRUE(m_view.messages.empty());
        EXPECT_EQ(FileLog(), std::vector<std::string>{"Kestrane start up"});
    }
}

// A login role with a random password, dropped at the end of the test.
class RemoteConnect : public WindowTest {
  protected:
    void SetUp() override {
        m_admin = OpenConnection("postgres");
        ASSERT_TRUE(m_admin.Ok()) << m_admin.ErrorMessage();
        m_role = "kx_remote_" + RandomHex(10);
        m_password = RandomHex(24);
        ASSERT_TRUE(m_admin.ExecuteScript("create role " + m_role + " login password '" + m_password + "'")
                        .CommandOk());
    }
    void TearDown() override {
        Dlg().Db().Close();  // the role's connection
        (void)m_admin.ExecuteScript("drop role if exists " + m_role);
    }
    db::Connection m_admin;
    std::string m_role;
    std::string m_password;
};

TEST_F(RemoteConnect, ConnectsWithAddressUserAndPassword) {
    DialogScript script(m_view);
    Dlg().GetSession().SetServerPort(testsupport::TestPort());
    // 127.0.0.1 holds two fields that are 0: typed, not blank, so they are valid.
    script.actions = {Remote(kLoopback, m_role, m_password)};
    Dlg().OnCommand(cmd::kConnect);
    ASSERT_EQ(m_view.messages, std::vector<std::string>{"Connect Vardel Database Successfully!"});
    EXPECT_TRUE(Dlg().IsConnected());
    // The test cluster offers no encryption. Scripts that read the log look
    // for "Connected to RemoteServer(127.0.0.1)".
    EXPECT_EQ(m_view.statusPanes[0], "Connected to RemoteServer(127.0.0.1), not encrypted");
    EXPECT_EQ(LastLogMessage(), "Connected to RemoteServer(127.0.0.1), not encrypted");
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kDatabaseBackup));
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kDatabaseRestore));
    db::Result who = Dlg().Db().Query(db::Sql("select current_user, current_database()"));
    ASSERT_TRUE(who.TuplesOk());
    EXPECT_EQ(who.Text(0, 0), m_role);
    EXPECT_EQ(who.Text(0, 1), "vxpolicy");
    // The password is never written or shown.
    EXPECT_EQ(ReadBytes(LogPath()).find(m_password), std::string::npos);
    EXPECT_EQ(m_view.logPane.find(m_password), std::string::npos);
}

// A port on which nothing listens: bound for a moment, then given back.
std::string ClosedPort() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(listener);
    return std::to_string(ntohs(address.sin_port));
}

// The dialog offers the policy server's port; the port typed is the one
// connected to, and the next Connect offers it again.
TEST_F(RemoteConnect, ThePortTypedIsUsedAndOfferedAgain) {
    // Were the session's port used, nothing would answer.
    Dlg().GetSession().SetServerPort(ClosedPort());
    std::vector<std::string> offered;
    m_view.connectDialog = [&](CConnectIDDlg& dialog) {
        offered.push_back(dialog.m_portText);
        dialog.OnSelChangeType(1);
        dialog.m_addressFields = kLoopback;
        dialog.m_userNameText = m_role;
        dialog.m_passwordText = m_password;
        dialog.m_portText = testsupport::TestPort();
        dialog.OnConnect();
    };
    Dlg().OnCommand(cmd::kConnect);
    ASSERT_TRUE(Dlg().IsConnected()) << ::testing::PrintToString(m_view.detailedMessages);
    EXPECT_EQ(Dlg().Db().Port(), testsupport::TestPort());
    Dlg().OnCommand(cmd::kDisconnect);
    Dlg().OnCommand(cmd::kConnect);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], Dlg().GetSession().ServerPort());
    EXPECT_EQ(offered[1], testsupport::TestPort());
    EXPECT_TRUE(Dlg().IsConnected());
    // Unless told otherwise (as the tests tell it), that is the policy server's.
    EXPECT_EQ(Session((Dir() / "other.log").string()).ServerPort(), "6432");
}

// The next Connect opens on the choice the last successful one used; leaving
// the dialog or a failed attempt does not change it.
TEST_F(RemoteConnect, TheNextDialogOpensOnTheChoiceConnectedWithLast) {
    Dlg().GetSession().SetServerPort(testsupport::TestPort());
    DialogScript script(m_view);
    const auto connectOnce = [&](std::vector<DialogScript::Action> actions) {
        script.actions.assign(actions.begin(), actions.end());
        Dlg().OnCommand(cmd::kConnect);
        const bool connected = Dlg().IsConnected();
        Dlg().OnCommand(cmd::kDisconnect);
        return connected;
    };
    // Offered on Remote Server, Connect submits it without a type chosen.
    const DialogScript::Action remoteAsOffered = [&](CConnectIDDlg& dialog) {
        EXPECT_EQ(dialog.ChosenType(), ConnectionType::RemoteServer);
        dialog.m_addressFields = kLoopback;
        dialog.m_userNameText = m_role;
        dialog.m_passwordText = m_password;
        dialog.OnConnect();
    };
    EXPECT_TRUE(connectOnce({Remote(kLoopback, m_role, m_password)}));
    EXPECT_FALSE(connectOnce({Cancel()}));
    EXPECT_TRUE(connectOnce({remoteAsOffered}));
    EXPECT_TRUE(connectOnce({LocalHost()}));
    EXPECT_FALSE(connectOnce({Remote(kLoopback, m_role, m_password + "x"), Cancel()}));
    EXPECT_FALSE(connectOnce({Cancel()}));
    std::vector<int> types;
    for (const Showing& showing : script.showings) {
        types.push_back(showing.selectedType);
        EXPECT_EQ(showing.remoteEnabled, showing.selectedType == 1);
        EXPECT_EQ(showing.fields, Fields{});
    }
    // The failed remote attempt shows the dialog again on Remote Server (the
    // fifth showing) but the next Connect still opens on the local host.
    EXPECT_EQ(types, (std::vector<int>{0, 1, 1, 1, 0, 1, 0}));
}

TEST_F(RemoteConnect, RefusedLoginShowsTheDialogAgainOnRemoteServerWithEmptyFields) {
    const std::string refused = "Please input correct Server IP, UserName and Password";
    struct Case {
        const char* name;
        std::vector<DialogScript::Action> afterFailure;
        std::vector<std::string> messages;
        std::size_t showings;
        bool connected;
    };
    // Cancel, Escape and the close box on a re-shown dialog all end Connect
    // with nothing connected; choosing the local host makes one local attempt.
    const Case cases[] = {
        {"cancel", {Cancel()}, {refused}, 2, false},
        {"close box or Escape", {CloseBox(), Cancel()}, {refused}, 2, false},
        {"local host", {LocalHost()}, {refused, "Connect vardel database successfully!"}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PolicyWindow window("app");
        CKestraneDlg& dlg = window.Dlg();
        CScriptedView& view = window.View();
        dlg.GetSession().SetServerPort(testsupport::TestPort());
        DialogScript script(view);
        script.actions = {Remote(kLoopback, m_role, m_password + "x")};
        script.actions.insert(script.actions.end(), c.afterFailure.begin(), c.afterFailure.end());
        dlg.OnCommand(cmd::kConnect);
        EXPECT_EQ(view.messages, c.messages);
        // The library's reason is the message's detail.
        ASSERT_FALSE(view.detailedMessages.empty());
        EXPECT_EQ(view.detailedMessages[0].first, refused);
        EXPECT_NE(view.detailedMessages[0].second.find("password authentication failed"), std::string::npos)
            << view.detailedMessages[0].second;
        ASSERT_EQ(script.showings.size(), c.showings);
        for (std::size_t i = 1; i < script.showings.size(); ++i) {
            const Showing& again = script.showings[i];
            EXPECT_EQ(again.selectedType, 1);
            EXPECT_TRUE(again.remoteEnabled);
            EXPECT_EQ(again.fields, Fields{});
            EXPECT_EQ(again.userName, "");
            EXPECT_EQ(again.password, "");
        }
        EXPECT_EQ(dlg.IsConnected(), c.connected);
        EXPECT_EQ(view.statusPanes[0], c.connected ? "Connected to LocalHost" : "Disconnected");
    }
}

// An empty password is tried (the password file may hold it): see
// tests/connection.
TEST_F(RemoteConnect, BlankFieldOrUserIsEmptyWithoutAnAttempt) {
    struct Case {
        Fields fields;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        {{"127", "", "0", "1"}, m_role, m_password},
        {kLoopback, "", m_password},
    };
    // The dialog shown again is left with Cancel, or with Escape or its close
    // box: either ends Connect, nothing tried again.
    for (const auto& leave : {Cancel(), CloseBox()}) {
        for (const auto& c : cases) {
            testsupport::PolicyWindow window("app");
            CKestraneDlg& dlg = window.Dlg();
            CScriptedView& view = window.View();
            DialogScript script(view);
            script.actions = {Remote(c.fields, c.user, c.password), leave,
                              Remote(kLoopback, m_role, m_password)};
            dlg.OnCommand(cmd::kConnect);
            EXPECT_EQ(view.messages, std::vector<std::string>{"Database IP, Username or Password is empty!"});
            EXPECT_EQ(script.showings.size(), 2u);
            EXPECT_FALSE(dlg.IsConnected());
            EXPECT_EQ(dlg.Db().StatementsSent(), 0);
        }
    }
}

TEST_F(Connect, DisconnectClearsListAndScriptButKeepsIcons) {
    DialogScript script(m_view);
    script.actions = {LocalHost()};
    Dlg().OnCommand(cmd::kConnect);
    ASSERT_TRUE(Dlg().IsConnected());
    Dlg().SetResultColumns({{"Status", 1, 2}, {"Name", 1, 2}});
    Dlg().AddResultRow("Error", {"a"});
    Dlg().AddResultRow("Ok", {"b"});
    Dlg().SetRepairScript("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (1, 2, 1); ");
    Dlg().PushPanes();
    m_view.messages.clear();

    Dlg().OnCommand(cmd::kDisconnect);
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_EQ(Dlg().ResultList().RowCount(), 0);
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 0);
    EXPECT_EQ(Dlg().ResultList().Icons().size(), 2u);
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(m_view.scriptPane, "");
    EXPECT_EQ(m_view.statusPanes[0], "Disconnected");
    EXPECT_EQ(LastLogMessage(), "Disconnected from DB");
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Disconnect Successfully!"});
    EXPECT_FALSE(Dlg().Db().Ok());
    EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kConnect));
}

}  // namespace
}  // namespace kestrane::testing

namespace kestrane::testing {
namespace {

// A server that takes the connection and never answers (a host that is lost
// on the network behaves alike): a listening socket nobody accepts from.
class SilentServer {
  public:
    SilentServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_ok = m_listener >= 0 &&
               bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
               listen(m_listener, 4) == 0;
        m_port = std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer() {
        if (m_listener >= 0) close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Ok() const { return m_ok; }
    const std::string& Port() const { return m_port; }

  private:
    int m_listener = -1;
    bool m_ok = false;
    std::string m_port;
};

using Clock = std::chrono::steady_clock;

// The attempt fails after the connect timeout instead of waiting for ever,
// and a stop gives it up at once.
TEST(ConnectTimeout, SilentServerFailsAfterTheTimeoutOrAtOnceWhenStopped) {
    const SilentServer server;
    ASSERT_TRUE(server.Ok());
    db::ConnectParams params{"127.0.0.1", server.Port(), "", "", "vxpolicy", "postgres", ""};
    params.connectTimeoutSeconds = 2;

    Clock::time_point start = Clock::now();
    const db::Connection timedOut = db::Connection::Open(params);
    Clock::duration waited = Clock::now() - start;
    EXPECT_FALSE(timedOut.Ok());
    EXPECT_NE(timedOut.ErrorMessage().find("timeout"), std::string::npos) << timedOut.ErrorMessage();
    // The default is 10 s; the attempt gave up after the 2 s asked for, not later.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(9));
    EXPECT_EQ(db::ConnectParams{}.connectTimeoutSeconds, 10);

    params.connectTimeoutSeconds = 10;
    start = Clock::now();
    const db::Connection stopped =
        db::Connection::Open(params, [&] { return Clock::now() - start > std::chrono::milliseconds(200); });
    waited = Clock::now() - start;
    EXPECT_FALSE(stopped.Ok());
    EXPECT_EQ(stopped.ErrorMessage(), "connection attempt cancelled");
    EXPECT_LT(waited, std::chrono::seconds(1));
}

// Connect runs beside the window: while the server does not answer, pane 3
// says what is going on, and Cancel ends the attempt and the dialog's loop
// with nothing connected and nothing logged.
TEST_F(Connect, CancelGivesUpAnAttemptTheServerDoesNotAnswer) {
    const SilentServer server;
    ASSERT_TRUE(server.Ok());
    struct Case {
        const char* name;
        DialogScript::Action choice;
        const char* shown;
    };
    const Case cases[] = {
        {"local host", LocalHost(), "Connecting to LocalHost..."},
        {"remote server", Remote(kLoopback, "postgres", "secret"), "Connecting to 127.0.0.1..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PolicyWindow window("app");
        CKestraneDlg& dlg = window.Dlg();
        CScriptedView& view = window.View();
        dlg.GetSession().SetServerPort(server.Port());
        DialogScript script(view);
        script.actions = {c.choice};
        // Cancel once the window has shown what it waits for.
        std::string shownWhileWaiting;
        bool panesWhileWaiting = false;
        view.onPoll = [&] {
            if (view.progressText.empty() || !shownWhileWaiting.empty()) return;
            shownWhileWaiting = view.progressText;
            panesWhileWaiting = view.statusPanes[3] == c.shown;
            EXPECT_FALSE(dlg.IsCommandEnabled(cmd::kConnect));
            dlg.CancelAnalysis();
        };
        const Clock::time_point start = Clock::now();
        dlg.OnCommand(cmd::kConnect);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(shownWhileWaiting, c.shown);
        EXPECT_TRUE(panesWhileWaiting);
        EXPECT_EQ(script.showings.size(), 1u);
        EXPECT_EQ(dlg.LastConnectOutcome(), ConnectOutcome::Cancelled);
        EXPECT_FALSE(dlg.IsConnected());
        EXPECT_EQ(view.messages, std::vector<std::string>{"Connect cancelled: no connection was made"});
        EXPECT_EQ(view.statusPanes[0], "Disconnected");
        EXPECT_EQ(view.statusPanes[3], "");
        EXPECT_EQ(window.FileLogMessages(), std::vector<std::string>{"Kestrane start up"});
        EXPECT_TRUE(dlg.IsCommandEnabled(cmd::kConnect));
    }
}

}  // namespace
}  // namespace kestrane::testing
