#include "analyses/DelegatedRoleDlg.h"

#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; the delegated administrator dialog is being written.
void CDelegatedRoleDlg::OnInitDialog(int) {}
void CDelegatedRoleDlg::OnRoleListClick(const std::vector<int>&) {}
void CDelegatedRoleDlg::Analyze() {}
void CDelegatedRoleDlg::OnCancel() { EndDialog(kIdCancel); }
void CKestraneDlg::OnDelegatedAdministrator() {}
}  // namespace kestrane
