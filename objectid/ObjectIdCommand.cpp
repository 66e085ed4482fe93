// The ObjectID command: its front, the object-ID dialog, and the acceptance of
// the typed ID before the single object analysis.
#include "app/KestraneDlg.h"
#include "objectid/ObjectIDDlg.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane {

const std::vector<ColumnSpec>& ObjectIdColumns() {
    static const std::vector<ColumnSpec> columns = {
        {"Status", 1, 17}, {"Table", 3, 17}, {"Column", 2, 17},
        {"TypeID", 1, 17}, {"Value", 7, 17}, {"Comment", 3, 17},
    };
    return columns;
}

bool AcceptObjectId(CKestraneDlg& dlg, VersionedObject& object) {
    const std::string& id = dlg.m_objectIdText;
    dlg.UpdateStatusBar(dlg.LastStatusText(), "Analyzing, please wait...");
    if (id.empty()) {
        dlg.View().ShowMessage("Please input a correct object ID!");
        dlg.UpdateStatusBar(dlg.LastStatusText(), "No object ID!");
        return false;
    }
    switch (LookupVersionedObject(dlg.Db(), id, object)) {
        case LookupOutcome::Failed:
            dlg.View().ShowMessage("Database exception!");
            dlg.UpdateStatusBar(dlg.LastStatusText(), "Exception!");
            return false;
        case LookupOutcome::NotFound:
            dlg.View().ShowMessage("Can Not find the ID, re-input again!");
            dlg.UpdateStatusBar(dlg.LastStatusText(), "Invalid object ID!");
            (void)dlg.WriteLog("Invalid object ID: " + id + " to analyze");
            return false;
        case LookupOutcome::Found:
            break;
    }
    return true;
}

void CKestraneDlg::OnObjectID() {
    // Unlike the other analyses, nothing but the message happens without a
    // connection: list, script, status bar and log stay as they were.
    if (!CheckConnection()) return;

    m_lastAnalysisCommand = cmd::kObjectId;
    m_listContent = 0;
    EmptyRepairScript();
    PushPanes();
    m_internalErrorRequest = 0;
    m_objectIdSubmitPressed = false;
    m_objectIdCancelPressed = false;

    ResetResultList();
    SetResultColumns(ObjectIdColumns());

    {
        CObjectIDDlg dialog(*this);
        m_view.RunObjectIDDialog(dialog);
    }

    if (m_internalErrorRequest != 0) {
        ScanInternalErrors(*this);
    } else if (m_objectIdSubmitPressed) {
        VersionedObject object;
        // The analysis reads the ID as it stood when it was accepted.
        const std::string id = m_objectIdText;
        if (AcceptObjectId(*this, object)) AnalyzeSingleObject(*this, id, object);
    }
    // Otherwise the dialog was cancelled: the list keeps only its headings.
}

}  // namespace kestrane
