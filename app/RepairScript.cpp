// The repair script's two buttons: Repair runs the script pane's text against
// the policy database as one request; Save Script writes the script to a file.
#include <cstdio>

#include "app/KestraneDlg.h"

namespace kestrane {
namespace {

// Writes `bytes` exactly, creating the file or emptying it first.
bool WriteScriptFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

void CKestraneDlg::OnRepair() {
    if (!CheckConnection()) return;
    // The pane's text, edits included, is what runs.
    PullPanes();
    if (m_repairScript.empty()) {
        m_view.ShowMessage("No need to fix DB!");
        return;
    }
    const std::string script = m_repairScript;
    // The server runs the statements of one request as one transaction: all of
    // them take effect or none does.
    db::Result result = Db().ExecuteScript(script);
    // A script that ends with a query has run and committed as well: its
    // status is tuples-ok instead of command-ok.
    if (result.CommandOk() || result.TuplesOk()) {
        // Emptied before the log line, so a log file that cannot be written
        // (which stops the command) still leaves no committed script to run twice.
        EmptyRepairScript();
        if (!WriteLog("Fix DB:\r\n" + script + "Successfully")) return;
        m_view.ShowMessage("Fix DB Successfully!");
    } else {
        if (!WriteLog("Fix DB:\r\n" + script + "Failed")) return;
        m_view.ShowMessage("Fix DB Failed!");
    }
    result.Release();
    PushPanes();
    PostCommand(cmd::kRefresh);
    // The button is not a dispatched command: the posted Refresh runs as soon
    // as this handler has returned its work.
    RunPostedCommands();
}

void CKestraneDlg::OnSaveScript() {
    FileDialogOptions options;
    options.filters = {{"Sql Files (*.sql)", "*.sql"}, {"All Files (*.*)", "*.*"}};
    options.defaultExtension = "sql";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;
    // Saved as the program holds it: edits in the pane that Repair has not
    // taken are not saved.
    if (!WriteScriptFile(*path, m_repairScript)) {
        m_view.ShowMessage("Failed to save script to a file");
        return;
    }
    (void)WriteLog("Save script to " + *path + "successfully");
}

}  // namespace kestrane
