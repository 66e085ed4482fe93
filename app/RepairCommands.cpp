// The repair script's buttons: Repair runs the script pane's text against the
// policy database as one transaction; Save Script writes the pane's text to a
// file; Preview Repair... runs it inside a transaction the administrator
// commits or rolls back after seeing what it changes.
#include "app/KestraneDlg.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane {

void CKestraneDlg::OnRepair() { (void)Repair(); }

RepairOutcome CKestraneDlg::Repair() {
    if (!CheckConnection()) return RepairOutcome::NotConnected;
    // The pane's text, edits included, is what runs.
    PullPanes();
    // The script runs beside the window: it repaints, shows how far the
    // script is or which lock it waits for, and Cancel stops it.
    const Session::RepairResult result = m_session.Repair(Watch("Repair"));
    m_view.ShowProgress(false, {}, 0, 0);
    // The run is over whatever its outcome: the status bar stops saying it
    // runs before any message about it shows.
    UpdateStatusBar(m_lastStatusText, "");
    if (!IsConnected()) {
        ShowConnectionLost(result.notices);
        return result.outcome;
    }
    ShowNotices(result.notices);
    if (!result.refresh) return result.outcome;
    PushPanes();
    PostCommand(cmd::kRefresh);
    // The button is not a dispatched command: the posted Refresh runs as soon
    // as this handler has returned its work.
    RunPostedCommands();
    return result.outcome;
}

void CKestraneDlg::OnSaveScript() {
    FileDialogOptions options;
    options.filters = {{texts::kSqlFiles, "*.sql"}, {texts::kAllFiles, "*.*"}};
    options.defaultExtension = "sql";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;
    // Exactly what the pane shows, edits included. The file is replaced in one
    // step: a failed save leaves an existing file as it was.
    std::string why;
    if (!util::ReplaceWholeFile(*path, m_view.PullScriptPane(), why)) {
        m_view.ShowMessage(texts::kSaveScriptFailed);
        return;
    }
    (void)WriteLog(texts::SaveScriptLog(*path));
}

void CKestraneDlg::OnPreviewRepair() {
    (void)PreviewRepair([this](CRepairPreviewDlg& dialog) { m_view.RunRepairPreviewDialog(dialog); });
}

RepairPreviewOutcome CKestraneDlg::PreviewRepair(const std::function<void(CRepairPreviewDlg&)>& decide) {
    if (!CheckConnection()) return RepairPreviewOutcome::NotConnected;
    PullPanes();
    const analyses::AnalysisInfo* against = PreviewableInfo(m_lastAnalysisCommand);
    const Session::PreviewResult result = m_session.Preview(
        against,
        [&](const PreviewFindings& findings) {
            m_view.ShowProgress(false, {}, 0, 0);
            UpdateStatusBar(m_lastStatusText, texts::kFinished);
            CRepairPreviewDlg dialog(findings.comparison, findings.columnTitles, findings.newScript,
                                     m_previewTimeLimit);
            decide(dialog);
            if (!dialog.Ended()) dialog.OnRollBack();
            if (dialog.TimedOut()) return PreviewDecision::TimedOut;
            return dialog.Chosen() == CRepairPreviewDlg::Choice::Commit ? PreviewDecision::Commit
                                                                        : PreviewDecision::RollBack;
        },
        Watch(against != nullptr ? against->progressName : "Repair"), m_previewTimeLimit);
    if (result.rerun) (void)EndWatch(*result.rerun);
    if (result.outcome == RepairPreviewOutcome::AnalysisStopped && IsConnected() && !result.compared)
        UpdateStatusBar(m_lastStatusText, "");
    if (!IsConnected()) {
        ShowConnectionLost(result.notices);
        return result.outcome;
    }
    if (result.outcome == RepairPreviewOutcome::Committed ||
        result.outcome == RepairPreviewOutcome::CommittedLogFailed) {
        // The list and the script of the re-run take the place of the old
        // ones, as a Refresh after Repair would leave them.
        m_resultList.DeleteAllRows();
        m_resultList.RemoveAllIcons();
        m_rowCounter = 0;
        const RowStore& rows = m_session.LastRows();
        for (std::size_t row = 0; row < rows.Size(); ++row) {
            std::vector<std::string> cells = rows.Cells(row);
            const std::string status = cells.empty() ? std::string() : std::move(cells.front());
            if (!cells.empty()) cells.erase(cells.begin());
            AddResultRow(status, cells);
        }
        UpdateListCounts();
        PushPanes();
    }
    ShowNotices(result.notices);
    return result.outcome;
}

}  // namespace kestrane
