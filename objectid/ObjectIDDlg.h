// The object-ID dialog (dialog 131, "Invalid ObjectID"): one object ID for the
// single object analysis, or the internal error scan.
#pragma once

#include <string>

#include "app/DialogLogic.h"

namespace kestrane {

class CKestraneDlg;

class CObjectIDDlg : public CDialogLogic {
  public:
    explicit CObjectIDDlg(CKestraneDlg& owner) : m_owner(owner) {}

    // ---- Events forwarded by a view -----------------------------------------
    void OnInitDialog();
    // The text of edit 1007 changed (typing, or the initialisation).
    void OnEditChange(const std::string& text);
    void OnSubmit();
    void OnInternalError();
    void OnCancel();
    // Escape, Enter and the close box: the same effect as Cancel.
    void OnClose();

    // ---- Control state ------------------------------------------------------
    const std::string& EditText() const { return m_editText; }
    bool SubmitEnabled() const { return m_submitEnabled; }
    // The ID text bound to the edit.
    const std::string& IdText() const { return m_idText; }

  private:
    CKestraneDlg& m_owner;
    std::string m_editText;
    std::string m_idText;
    bool m_submitEnabled = false;
};

}  // namespace kestrane
