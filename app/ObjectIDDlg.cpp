#include "app/ObjectIDDlg.h"

namespace kestrane {

void CObjectIDDlg::OnInitDialog() {
    m_choice = Choice::None;
    // Filling the edit is a change of its text like any other.
    OnEditChange(m_initialText);
}

void CObjectIDDlg::OnEditChange(const std::string& text) {
    m_editText = text;
    m_submitEnabled = !m_editText.empty();
}

void CObjectIDDlg::OnSubmit() {
    // A disabled button takes no clicks.
    if (!m_submitEnabled) return;
    m_idText = m_editText;
    m_choice = Choice::Submit;
    EndDialog(kIdOk);
}

void CObjectIDDlg::OnInternalError() {
    m_choice = Choice::InternalError;
    EndDialog(kIdOk);
}

void CObjectIDDlg::OnCancel() {
    m_choice = Choice::Cancel;
    EndDialog(kIdCancel);
}

void CObjectIDDlg::OnClose() {
    // Neither Submit pressed nor the internal-error request: the command stops.
    EndDialog(kIdCancel);
}

}  // namespace kestrane
