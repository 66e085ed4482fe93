// The Connect and Disconnect commands of the main window: the one connection
// to the policy database, opened with the fixed local-host values or with what
// the connection dialog asked for a remote server.
#include "app/ConnectIDDlg.h"
#include "app/KestraneDlg.h"
#include "services/ServiceFile.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane {

void CKestraneDlg::OnConnect() {
    if (IsConnected()) {
        m_connectOutcome = ConnectOutcome::AlreadyConnected;
        m_view.ShowMessage(texts::kAlreadyConnected);
        return;
    }
    m_connectOutcome = ConnectOutcome::Cancelled;
    m_listContent = 0;
    PushPanes();

    CConnectIDDlg dialog(m_remoteEncryption, m_remoteCaFile);
    // The port typed last, else the one the policy database listens on.
    dialog.m_portText = m_remotePort.empty() ? m_session.ServerPort() : m_remotePort;
    dialog.OfferServices(ReadServiceCatalog(LibraryServiceFiles()));
    dialog.OfferLastChoice(m_lastConnectType, m_lastService);
    m_view.RunConnectDialog(dialog);
    if (!dialog.Submitted()) return;

    // Repeats until a connection is made, the dialog is left without a
    // submit (Cancel, Escape or the close box), or the local host was tried once.
    for (;;) {
        if (dialog.ChosenType() == ConnectionType::LocalHost) {
            if (dialog.CancelPressed()) return;
            // The attempt runs beside the window, which repaints, and
            // Cancel gives it up.
            Notices notices;
            m_connectOutcome = m_session.ConnectLocal(notices, Watch("Connect"));
            if (m_connectOutcome == ConnectOutcome::Connected) m_lastConnectType = ConnectionType::LocalHost;
            m_view.ShowProgress(false, {}, 0, 0);
            UpdateStatusBar(
                m_connectOutcome == ConnectOutcome::Connected ? texts::kConnectedLocal : m_lastStatusText,
                "");
            ShowNotices(notices);
            return;
        }
        if (dialog.ChosenType() == ConnectionType::Service) {
            if (!ConnectWithService(dialog)) continue;
            return;
        }
        if (dialog.ChosenType() != ConnectionType::RemoteServer) return;

        dialog.ReopenOnRemote();
        if (dialog.Dismissed()) return;
        const ConnectRequest& request = *dialog.Submitted();
        // The encryption asked for stays for the next Connect.
        m_remoteEncryption = request.encryption;
        m_remoteCaFile = request.caFile;
        m_remotePort = request.port;
        // An empty password is tried: the password file or the service file
        // may hold it. The attempt says when the server wanted one.
        if (request.userName.empty() || request.AddressBlank()) {
            m_view.ShowMessage(texts::kRemoteFieldsEmpty);
            m_view.RunConnectDialog(dialog);
            continue;
        }
        RemoteConnectOptions options{request.address, request.userName, request.password, request.encryption,
                                     request.caFile};
        options.port = request.port;
        const RemoteConnectResult result = m_session.ConnectRemote(options, Watch("Connect"));
        util::Wipe(options.password);
        m_view.ShowProgress(false, {}, 0, 0);
        if (!result.Connected()) UpdateStatusBar(m_lastStatusText, "");
        if (result.failure == RemoteConnectResult::Failure::Cancelled) {
            // Cancel ends the attempt and the dialog's loop: nothing is connected.
            ShowNotices(result.notices);
            return;
        }
        if (!result.Connected()) {
            ShowNotices(result.notices);
            m_view.RunConnectDialog(dialog);
            continue;
        }
        m_connectOutcome = ConnectOutcome::Connected;
        m_lastConnectType = ConnectionType::RemoteServer;
        m_view.ShowSuccess(texts::kConnectRemoteSucceeded);
        UpdateStatusBar(result.connectedText, "");
        (void)WriteLog(result.connectedText);
        return;
    }
}

bool CKestraneDlg::ConnectWithService(CConnectIDDlg& dialog) {
    dialog.ReopenOnService();
    if (dialog.Dismissed()) return true;
    const std::string service = dialog.Submitted()->service;
    const RemoteConnectResult result = m_session.ConnectService(service, Watch("Connect"));
    m_view.ShowProgress(false, {}, 0, 0);
    if (!result.Connected()) UpdateStatusBar(m_lastStatusText, "");
    ShowNotices(result.notices);
    // Cancel ends the attempt and Connect: nothing is connected.
    if (result.failure == RemoteConnectResult::Failure::Cancelled) return true;
    if (!result.Connected()) {
        m_view.RunConnectDialog(dialog);
        return false;
    }
    m_connectOutcome = ConnectOutcome::Connected;
    m_lastConnectType = ConnectionType::Service;
    m_lastService = service;
    m_view.ShowSuccess(texts::kConnectRemoteSucceeded);
    UpdateStatusBar(result.connectedText, "");
    (void)WriteLog(result.connectedText);
    return true;
}

void CKestraneDlg::OnConnectionInfo() {
    if (!IsConnected()) return;
    m_view.ShowSuccess(m_session.ConnectionInfo());
}

void CKestraneDlg::OnDisconnect() {
    if (!IsConnected()) return;
    ClearResultList();
    UpdateStatusBar(texts::kDisconnected, "");
    Notices notices;
    m_session.Disconnect(notices);
    ShowNotices(notices);
}

}  // namespace kestrane
