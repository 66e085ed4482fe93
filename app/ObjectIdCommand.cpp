// The ObjectID command: its front, the object-ID dialog, then the single
// object analysis of the submitted ID or the internal error scan.
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/Texts.h"

namespace kestrane {

void CKestraneDlg::OnObjectID() {
    // Unlike the other analyses, nothing but the message happens without a
    // connection: list, script, status bar and log stay as they were.
    if (!CheckConnection()) {
        m_objectIdOutcome = ObjectIdOutcome::NotConnected;
        return;
    }

    m_objectIdOutcome = ObjectIdOutcome::Cancelled;
    CObjectIDDlg dialog(m_objectIdText);
    m_view.RunObjectIDDialog(dialog);

    // A dialog left without a choice changes nothing: the list, the repair
    // script (edits in its pane included) and the last analysis, which Refresh
    // and a change of mode run again, stay as they were.
    const CObjectIDDlg::Choice choice = dialog.Chosen();
    if (choice != CObjectIDDlg::Choice::InternalError && choice != CObjectIDDlg::Choice::Submit) return;

    m_lastAnalysisCommand = cmd::kObjectId;
    m_listContent = 0;
    EmptyRepairScript();
    PushPanes();
    ResetResultList();
    SetResultColumns(ListColumns(analyses::kObjectIdInfo, false));

    if (choice == CObjectIDDlg::Choice::InternalError) {
        UpdateStatusBar(m_lastStatusText, texts::kAnalyzing);
        const analyses::RunEnd end = RunAnalysis(analyses::kInternalErrorsInfo, analyses::ScanInternalErrors);
        m_objectIdOutcome = ObjectIdOutcome::Analysed;
        (void)FinishAnalysis(end, texts::kInternalErrorSubject);
    } else {
        // The ID is taken exactly as typed, and offered again next time.
        m_objectIdText = dialog.IdText();
        UpdateStatusBar(m_lastStatusText, texts::kAnalyzing);
        VersionedObject object;
        Notices notices;
        m_objectIdOutcome = m_session.LookUpObject(m_objectIdText, object, notices);
        switch (m_objectIdOutcome) {
            case ObjectIdOutcome::NoId:
                ShowNotices(notices);
                UpdateStatusBar(m_lastStatusText, texts::kNoObjectId);
                return;
            case ObjectIdOutcome::LookupFailed:
                ShowNotices(notices);
                UpdateStatusBar(m_lastStatusText, texts::kException);
                return;
            case ObjectIdOutcome::NotFound:
                ShowNotices(notices);
                UpdateStatusBar(m_lastStatusText, texts::kInvalidObjectId);
                return;
            case ObjectIdOutcome::ConnectionLost:
                ShowConnectionLost(notices);
                return;
            default:
                break;
        }
        const analyses::RunEnd end = RunAnalysis(
            analyses::kObjectIdInfo,
            [&object](analyses::AnalysisContext& context) {
                return analyses::AnalyzeSingleObject(context, object);
            },
            object.id);
        m_objectIdOutcome = ObjectIdOutcome::Analysed;
        (void)FinishAnalysis(end, texts::ObjectIdSubject(object.id));
    }
}

}  // namespace kestrane
