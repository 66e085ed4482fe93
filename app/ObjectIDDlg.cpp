#include "app/ObjectIDDlg.h"

#include "app/KestraneDlg.h"

namespace kestrane {

void CObjectIDDlg::OnInitDialog() {
    // Filling the edit is a change of its text like any other.
    OnEditChange(m_owner.m_objectIdText);
}

void CObjectIDDlg::OnEditChange(const std::string& text) {
    m_editText = text;
    m_submitEnabled = !m_editText.empty();
}

void CObjectIDDlg::OnSubmit() {
    // A disabled button takes no clicks.
    if (!m_submitEnabled) return;
    m_idText = m_editText;
    m_owner.m_objectIdSubmitPressed = true;
    m_owner.m_objectIdText = m_idText;
    EndDialog(kIdOk);
}

void CObjectIDDlg::OnInternalError() {
    m_owner.m_internalErrorRequest = 1;
    EndDialog(kIdOk);
}

void CObjectIDDlg::OnCancel() {
    m_owner.m_objectIdCancelPressed = true;
    EndDialog(kIdCancel);
}

void CObjectIDDlg::OnClose() {
    // Neither Submit pressed nor the internal-error request: the command stops.
    EndDialog(kIdCancel);
}

}  // namespace kestrane
