/*
 * Cancelling ends the dialog with kIdCancel; the other handlers change nothing. ProposeDisposition
 * answers an empty text, and BuildRestoreStatements answers false without touching the string its
 * last parameter points to.
 */
#include "filters/CatProFilterDlg.h"

#include "app/KestraneDlg.h"

namespace kestrane {
// Placeholder bodies; the filter restore dialog is being written.
void CCatProFilterDlg::OnInitDialog(int) {}
void CCatProFilterDlg::OnCancel() { EndDialog(kIdCancel); }
void CCatProFilterDlg::FillList() {}
void CCatProFilterDlg::ApplySelection(Mode) {}
std::string CCatProFilterDlg::ProposeDisposition(const std::string&) { return {}; }
bool CCatProFilterDlg::BuildRestoreStatements(const std::string&, const std::string&, const std::string&,
                                              std::string*) {
    return false;
}
}  // namespace kestrane
