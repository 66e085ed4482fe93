#include "db/ConnectIDDlg.h"

#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; the connection dialog is being written.
void CConnectIDDlg::OnInitDialog() {}
void CConnectIDDlg::OnSelChangeType(int) {}
void CConnectIDDlg::OnConnect() { EndDialog(kIdOk); }
void CConnectIDDlg::OnCancel() { EndDialog(kIdCancel); }
void CConnectIDDlg::OnClose() { EndDialog(kIdCancel); }
void CConnectIDDlg::EmptyRemoteControls() {}
void CKestraneDlg::OnConnect() {}
void CKestraneDlg::OnDisconnect() {}
}  // namespace kestrane
