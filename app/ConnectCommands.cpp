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

    // Repeats until a connection is made, Cancel is pressed, or the local host
    // was tried once. A re-shown dialog left by its close box repeats the
    // attempt with the values submitted last.
    for (;;) {
        if (dialog.ChosenType() == ConnectionType::LocalHost) {
            if (dialog.CancelPressed()) return;
            // The attempt runs beside the window, which repaints, and
            // Cancel gives it up.
            Notices notices;
            m_connectOutcome = m_session.ConnectLocal(notices, Watch("Connect"));
            m_view.ShowProgress(false, {}, 0, 0);
            UpdateStatusBar(
                m_connectOutcome == ConnectOutcome::Connected ? texts::kConnectedLocal : m_lastStatusText,
                "");
            ShowNotices(notices);
            return;
        }
        if (dialog.ChosenType() != ConnectionType::RemoteServer) return;

        dialog.ReopenOnRemote();
        if (dialog.CancelPressed()) return;
        const ConnectRequest& request = *dialog.Submitted();
        if (request.userName.empty() || request.password.empty() || request.AddressBlank()) {
            m_view.ShowMessage(texts::kRemoteFieldsEmpty);
            m_view.RunConnectDialog(dialog);
            continue;
        }
        Notices notices;
        const ConnectOutcome opened = m_session.OpenRemote(request.address, request.userName,
                                                           request.password, notices, Watch("Connect"));
        m_view.ShowProgress(false, {}, 0, 0);
        if (opened != ConnectOutcome::Connected) UpdateStatusBar(m_lastStatusText, "");
        if (opened == ConnectOutcome::Cancelled) {
            // Cancel ends the attempt and the dialog's loop: nothing is connected.
            m_connectOutcome = opened;
            ShowNotices(notices);
            return;
        }
        if (opened == ConnectOutcome::Failed) {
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
