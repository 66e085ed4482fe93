// The ObjectID command: its front, the object-ID dialog, and the acceptance of
// the typed ID before the single object analysis.
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane {
namespace {

// The typed text on one log line: a line break in it is written as \r or \n.
std::string OnOneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

ObjectIdOutcome AcceptObjectId(CKestraneDlg& dlg, VersionedObject& object) {
    const std::string& id = dlg.m_objectIdText;
    dlg.UpdateStatusBar(dlg.LastStatusText(), "Analyzing, please wait...");
    if (id.empty()) {
        dlg.View().ShowMessage("Please input a correct object ID!");
        dlg.UpdateStatusBar(dlg.LastStatusText(), "No object ID!");
        return ObjectIdOutcome::NoId;
    }
    switch (LookupVersionedObject(dlg.Db(), id, object)) {
        case LookupOutcome::Failed:
            if (dlg.CheckConnectionLost()) return ObjectIdOutcome::ConnectionLost;
            dlg.View().ShowMessage("Database exception!");
            dlg.UpdateStatusBar(dlg.LastStatusText(), "Exception!");
            return ObjectIdOutcome::LookupFailed;
        case LookupOutcome::NotFound:
            dlg.View().ShowMessage("Can Not find the ID, re-input again!");
            dlg.UpdateStatusBar(dlg.LastStatusText(), "Invalid object ID!");
            (void)dlg.WriteLog("Invalid object ID: " + OnOneLine(id) + " to analyze");
            return ObjectIdOutcome::NotFound;
        case LookupOutcome::Found:
            break;
    }
    return ObjectIdOutcome::Accepted;
}

void CKestraneDlg::OnObjectID() {
    // Unlike the other analyses, nothing but the message happens without a
    // connection: list, script, status bar and log stay as they were.
    if (!CheckConnection()) {
        m_objectIdOutcome = ObjectIdOutcome::NotConnected;
        return;
    }

    m_lastAnalysisCommand = cmd::kObjectId;
    m_listContent = 0;
    EmptyRepairScript();
    PushPanes();
    m_internalErrorRequest = 0;
    m_objectIdSubmitPressed = false;
    m_objectIdCancelPressed = false;
    m_objectIdOutcome = ObjectIdOutcome::Cancelled;

    ResetResultList();
    SetResultColumns(*analyses::kObjectIdInfo.normalColumns);

    {
        CObjectIDDlg dialog(*this);
        m_view.RunObjectIDDialog(dialog);
    }

    if (m_internalErrorRequest != 0) {
        UpdateStatusBar(m_lastStatusText, "Analyzing, please wait...");
        const analyses::RunEnd end = RunAnalysis(analyses::kInternalErrorsInfo, analyses::ScanInternalErrors);
        m_objectIdOutcome = ObjectIdOutcome::Analysed;
        (void)FinishAnalysis(end, "Internal Error");
    } else if (m_objectIdSubmitPressed) {
        VersionedObject object;
        m_objectIdOutcome = AcceptObjectId(*this, object);
        if (m_objectIdOutcome != ObjectIdOutcome::Accepted) return;
        const analyses::RunEnd end =
            RunAnalysis(analyses::kObjectIdInfo, [&object](analyses::AnalysisContext& context) {
                return analyses::AnalyzeSingleObject(context, object);
            });
        m_objectIdOutcome = ObjectIdOutcome::Analysed;
        (void)FinishAnalysis(end, "ObjectID: " + object.id);
    }
    // Otherwise the dialog was cancelled: the list keeps only its headings.
}

}  // namespace kestrane
