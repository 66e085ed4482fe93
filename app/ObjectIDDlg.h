// The object-ID dialog (dialog 131, "Invalid ObjectID"): one object ID for the
// single object analysis, or the internal error scan. The main window reads
// the choice the dialog ended with.
#pragma once

#include <string>

#include "app/DialogLogic.h"
#include "services/Outcomes.h"

namespace kestrane {

class CObjectIDDlg : public CDialogLogic {
  public:
    // How the dialog ended.
    enum class Choice {
        None,           // closed by Escape or the close box
        Cancel,         // Cancel pressed
        Submit,         // Submit pressed with the ID in IdText()
        InternalError,  // "Internal Error" pressed
    };

    // `idText`: the ID the edit starts with (the last one submitted).
    explicit CObjectIDDlg(std::string idText = {}) : m_initialText(std::move(idText)) {}

    // ---- Events forwarded by a view -----------------------------------------
    void OnInitDialog();
    // The text of edit 1007 changed (typing, or the initialisation).
    void OnEditChange(const std::string& text);
    // The Submit button, and Enter in the dialog.
    void OnSubmit();
    void OnInternalError();
    void OnCancel();
    // Escape and the close box: the same effect as Cancel.
    void OnClose();

    // ---- Control state ------------------------------------------------------
    const std::string& EditText() const { return m_editText; }
    bool SubmitEnabled() const { return m_submitEnabled; }
    // The ID text bound to the edit: the submitted ID once Submit was pressed.
    const std::string& IdText() const { return m_idText; }
    Choice Chosen() const { return m_choice; }

  private:
    std::string m_initialText;
    std::string m_editText;
    std::string m_idText;
    bool m_submitEnabled = false;
    Choice m_choice = Choice::None;
};

}  // namespace kestrane
