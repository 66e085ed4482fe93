#include "objectid/ObjectIDDlg.h"

#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; the object-ID diagnostics are being written.
void CObjectIDDlg::OnInitDialog() {}
void CObjectIDDlg::OnEditChange(const std::string&) {}
void CObjectIDDlg::OnSubmit() { EndDialog(kIdOk); }
void CObjectIDDlg::OnInternalError() { EndDialog(kIdOk); }
void CObjectIDDlg::OnCancel() { EndDialog(kIdCancel); }
void CObjectIDDlg::OnClose() { EndDialog(kIdCancel); }
void CKestraneDlg::OnObjectID() {}
}  // namespace kestrane
