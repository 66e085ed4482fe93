// The object-ID dialog (dialog 131, "Invalid ObjectID"): one object ID for the
// single object analysis, or the internal error scan.
#pragma once

#include <string>

#include "app/DialogLogic.h"
#include "objectid/VersionedObjectLookup.h"

namespace kestrane {

class CKestraneDlg;

// How the ObjectID command ended.
enum class ObjectIdOutcome {
    NotConnected,    // "Please connect database firstly!"
    Cancelled,       // the dialog was closed without a choice
    NoId,            // "Please input a correct object ID!"
    LookupFailed,    // "Database exception!"
    NotFound,        // "Can Not find the ID, re-input again!"
    ConnectionLost,  // the connection broke during the lookup
    Accepted,        // the ID names an object (the analysis is still to run)
    Analysed,        // an analysis ran; LastRunEnd() tells how it ended
};

// Accepts the main window's object ID text exactly as typed: pane 3 shows the
// analysis start; an empty ID, a failed lookup and an ID no object has each end
// with their message and status text (the last also with a log line).
// Accepted, with the looked-up object, when the ID names an object.
ObjectIdOutcome AcceptObjectId(CKestraneDlg& dlg, VersionedObject& object);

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
