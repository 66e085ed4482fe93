// The Connect and Disconnect commands of the main window: the one connection
// to the policy database, opened with the fixed local-host values or with what
// the connection dialog asked for a remote server.
#include "app/ConnectIDDlg.h"
#include "app/KestraneDlg.h"

namespace kestrane {
namespace {

constexpr const char* kPort = "6432";
constexpr const char* kDatabase = "vxpolicy";

db::ConnectParams LocalHostParams() {
    // No password is sent for the local host.
    return db::ConnectParams{"localhost", kPort, "", "", kDatabase, "postgres", ""};
}

}  // namespace

void CKestraneDlg::OnConnect() {
    if (m_connected == 1) {
        m_connectOutcome = ConnectOutcome::AlreadyConnected;
        m_view.ShowMessage("Dababase is connected");
        return;
    }
    m_connectOutcome = ConnectOutcome::Cancelled;
    m_listContent = 0;
    PushPanes();
    m_cancelPressed = 0;
    m_connectPressed = 0;
    m_remoteChosen = false;

    CConnectIDDlg dialog(*this);
    m_view.RunConnectDialog(dialog);
    if (m_connectPressed == 0) return;

    // Repeats until a connection is made, Cancel is pressed, or the local host
    // was tried once. A re-shown dialog left by its close box repeats the
    // attempt with the values submitted last.
    for (;;) {
        if (m_connectionType == ConnectionType::LocalHost) {
            if (m_cancelPressed == 1) return;
            m_connection = db::Connection::Open(LocalHostParams());
            if (m_connection.Ok()) {
                m_connected = 1;
                m_connectOutcome = ConnectOutcome::Connected;
                UpdateStatusBar("Connected to LocalHost", "");
                if (!WriteLog("Connected to LocalHost")) return;
                m_view.ShowSuccess("Connect vardel database successfully!");
            } else {
                m_connection.Close();
                m_connectOutcome = ConnectOutcome::Failed;
                m_view.ShowMessage("Connect vardel database failed!");
            }
            return;
        }
        if (m_connectionType != ConnectionType::RemoteServer) return;

        m_remoteChosen = true;  // a re-shown dialog opens on "Remote Server"
        if (m_cancelPressed == 1) return;
        const bool addressBlank = m_addressFieldBlank[0] || m_addressFieldBlank[1] ||
                                  m_addressFieldBlank[2] || m_addressFieldBlank[3];
        if (m_userName.empty() || m_password.empty() || addressBlank) {
            m_view.ShowMessage("Database IP, Username or Password is empty!");
            m_view.RunConnectDialog(dialog);
            continue;
        }
        db::Connection attempt = db::Connection::Open(
            db::ConnectParams{m_serverAddress, kPort, "", "", kDatabase, m_userName, m_password});
        if (!attempt.Ok()) {
            attempt.Close();
            m_view.ShowMessage("Please input correct Server IP, UserName and Password");
            m_view.RunConnectDialog(dialog);
            continue;
        }
        m_connection = std::move(attempt);
        m_connected = 1;
        m_connectOutcome = ConnectOutcome::Connected;
        m_view.ShowSuccess("Connect Vardel Database Successfully!");
        const std::string status = "Connected to RemoteServer(" + m_serverAddress + ")";
        UpdateStatusBar(status, "");
        (void)WriteLog(status);
        return;
    }
}

void CKestraneDlg::OnDisconnect() {
    if (m_connected == 0) return;
    m_connection.Close();
    m_connected = 0;
    ClearResultList();
    EmptyRepairScript();
    UpdateStatusBar("Disconnected", "");
    if (!WriteLog("Disconnected from DB")) return;
    m_view.ShowSuccess("Disconnect Successfully!");
}

}  // namespace kestrane
