// The repair script's two buttons: Repair runs the script pane's text against
// the policy database as one transaction; Save Script writes the pane's text
// to a file.
#include "app/KestraneDlg.h"
#include "app/ScriptCheck.h"
#include "util/WholeFile.h"

namespace kestrane {

void CKestraneDlg::OnRepair() { (void)Repair(); }

RepairOutcome CKestraneDlg::Repair() {
    if (!CheckConnection()) return RepairOutcome::NotConnected;
    // The pane's text, edits included, is what runs.
    PullPanes();
    // Checked before anything is sent: a NUL byte would end the text the
    // server receives, and a statement of the script's own that commits, rolls
    // back or opens a transaction would break the one transaction Repair
    // promises.
    const ScriptCheck check = CheckScript(m_repairScript, Db().BackslashEscapesInStrings());
    if (check.nulOffset == std::string_view::npos && check.statements == 0) {
        m_view.ShowMessage("No need to fix DB!");
        return RepairOutcome::NothingToFix;
    }
    if (check.nulOffset != std::string_view::npos || !check.transactionCommand.empty()) {
        m_view.ShowMessage(ScriptRefusalText(check, "Repair"));
        return RepairOutcome::Refused;
    }

    const std::string script = m_repairScript;
    // BEGIN, the script as one request, COMMIT: all of it takes effect or none
    // does, and no transaction stays open on the window's session.
    db::Connection::ScriptRun run = Db().RunInTransaction(script);
    RepairOutcome outcome = RepairOutcome::Failed;
    if (run.committed) {
        // Emptied before the log line, so a log file that cannot be written
        // (which stops the command) still leaves no committed script to run twice.
        EmptyRepairScript();
        if (!WriteLog("Fix DB:\r\n" + script + "Successfully")) return RepairOutcome::CommittedLogFailed;
        m_view.ShowSuccess("Fix DB Successfully!");
        outcome = RepairOutcome::Committed;
    } else {
        if (!WriteLog("Fix DB:\r\n" + script + "Failed")) return RepairOutcome::Failed;
        // The server's own words tell which statement failed and why.
        m_view.ShowServerFailure("Fix DB Failed!",
                                 run.commitError.empty() ? run.result.Error() : run.commitError);
        // A connection that broke under the script leaves nothing to refresh.
        if (CheckConnectionLost()) return RepairOutcome::Failed;
    }
    run.result.Release();
    PushPanes();
    PostCommand(cmd::kRefresh);
    // The button is not a dispatched command: the posted Refresh runs as soon
    // as this handler has returned its work.
    RunPostedCommands();
    return outcome;
}

void CKestraneDlg::OnSaveScript() {
    FileDialogOptions options;
    options.filters = {{"Sql Files (*.sql)", "*.sql"}, {"All Files (*.*)", "*.*"}};
    options.defaultExtension = "sql";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;
    // Exactly what the pane shows, edits included. The file is replaced in one
    // step: a failed save leaves an existing file as it was.
    std::string why;
    if (!util::ReplaceWholeFile(*path, m_view.PullScriptPane(), why)) {
        m_view.ShowMessage("Failed to save script to a file");
        return;
    }
    (void)WriteLog("Save script to " + *path + "successfully");
}

}  // namespace kestrane
