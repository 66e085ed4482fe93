// The Connect and Disconnect commands of the main window: the one connection
// to the policy database, opened with the fixed local-host values or with what
// the connection dialog asked for a remote server.
#include "app/ConnectIDDlg.h"
#include "app/KestraneDlg.h"
#include "services/Texts.h"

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

    CConnectIDDlg dialog;
    m_view.RunConnectDialog(dialog);
    if (!dialog.Submitted()) return;

    // Repeats until a connection is made, the dialog is left without a
    // submit (Cancel, Escape or the close box), or the local host was tried once.
    for (;;) {
        if (dialog.ChosenType() == ConnectionType::LocalHost) {
            if (dialog.CancelPressed()) return;
            Notices notices;
            m_connectOutcome = m_session.ConnectLocal(notices);
            if (m_connectOutcome == ConnectOutcome::Connected) UpdateStatusBar(texts::kConnectedLocal, "");
            ShowNotices(notices);
            return;
        }
        if (dialog.ChosenType() != ConnectionType::RemoteServer) return;

        dialog.ReopenOnRemote();
        if (dialog.Dismissed()) return;
        const ConnectRequest& request = *dialog.Submitted();
        if (request.userName.empty() || request.password.empty() || request.AddressBlank()) {
            m_view.ShowMessage(texts::kRemoteFieldsEmpty);
            m_view.RunConnectDialog(dialog);
            continue;
        }
        if (!m_session.OpenRemote(request.address, request.userName, request.password)) {
            m_view.ShowMessage(texts::kRemoteConnectFailed);
            m_view.RunConnectDialog(dialog);
            continue;
        }
        m_connectOutcome = ConnectOutcome::Connected;
        m_view.ShowSuccess(texts::kConnectRemoteSucceeded);
        const std::string status = texts::ConnectedRemote(request.address);
        UpdateStatusBar(status, "");
        (void)WriteLog(status);
        return;
    }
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
