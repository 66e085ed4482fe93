// Database backup and restore: the main window asks for the file, confirms a
// restore, has the save/restore tool run on the database it is connected to,
// tells the outcome, and after a restore disconnects, since the database it
// was connected to may have been replaced. The tool runs beside the window:
// pane 3 and the progress bar show the time since its start and the step it
// is at, every command that could start a run or change the database waits,
// and Cancel (or Escape) stops the tool, which leaves everything as it was.
#include <ctime>
#include <optional>
#include <string>

#include "app/KestraneDlg.h"
#include "services/DatabaseTool.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

enum class FileDialogKind { Save, Open };

// Today's local date as YYYY-MM-DD.
std::string LocalIsoDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    char text[16] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) return {};
    return text;
}

// Shows the file dialog until the user picks a path the tool can take, or
// cancels. Backup files come first among the choices, all files second; a
// backup is offered "<database>-<today>.backup". A name typed without an
// extension keeps it as typed.
std::optional<std::string> AskToolPath(IKestraneView& view, FileDialogKind kind,
                                       const std::string& database) {
    FileDialogOptions options;
    options.filters = {{texts::kBackupFiles, "*.backup"}, {texts::kAllFiles, "*.*"}};
    options.confirmOverwrite = kind == FileDialogKind::Save;
    if (kind == FileDialogKind::Save)
        options.suggestedName = texts::SuggestedBackupName(database, LocalIsoDate());
    const auto ask = [&] {
        return kind == FileDialogKind::Save ? view.AskSaveFile(options) : view.AskOpenFile(options);
    };
    std::optional<std::string> path = ask();
    while (path && !path->empty() && !ToolTakesPath(*path)) {
        view.ShowMessage(texts::kBlankInPath);
        path = ask();
    }
    return path;
}

}  // namespace

DatabaseToolResult CKestraneDlg::RunDatabaseTool(bool backup, const std::string& tool,
                                                 const std::string& path) {
    // Pane 3 shows the run and then what it showed before; the outcome is told
    // in a message and the log.
    const std::string paneBefore = m_panes[3];
    ToolWatch watch;
    watch.progress = [this](const std::string& text) {
        UpdateStatusBar(m_lastStatusText, text);
        m_view.ShowProgress(true, text, 0, kProgressWithoutEnd);
    };
    watch.wait = [this](const std::function<bool()>& poll) { m_view.WaitBeside(poll); };
    DatabaseToolResult result = backup ? kestrane::BackUpDatabase(m_session, tool, path, watch)
                                       : kestrane::RestoreDatabase(m_session, tool, path, watch);
    m_view.ShowProgress(false, {}, 0, 0);
    UpdateStatusBar(m_lastStatusText, paneBefore);
    return result;
}

void CKestraneDlg::OnDatabaseBackup() { (void)BackUpDatabase(); }

void CKestraneDlg::OnDatabaseRestore() { (void)RestoreDatabase(); }

DatabaseToolOutcome CKestraneDlg::BackUpDatabase() {
    const std::optional<std::string> tool = DatabaseToolPath(m_view.ReadInstallPath());
    if (!tool) {
        m_view.ShowMessage(texts::kSaveFailed);
        return DatabaseToolOutcome::NoInstallation;
    }
    const std::optional<std::string> path = AskToolPath(m_view, FileDialogKind::Save, Db().DatabaseName());
    if (!path) return DatabaseToolOutcome::Cancelled;
    const DatabaseToolResult result = RunDatabaseTool(true, *tool, *path);
    ShowNotices(result.notices);
    return result.outcome;
}

DatabaseToolOutcome CKestraneDlg::RestoreDatabase() {
    const std::optional<std::string> tool = DatabaseToolPath(m_view.ReadInstallPath());
    if (!tool) {
        m_view.ShowMessage(texts::kRestoreFailed);
        return DatabaseToolOutcome::NoInstallation;
    }
    const std::optional<std::string> path = AskToolPath(m_view, FileDialogKind::Open, Db().DatabaseName());
    if (!path) return DatabaseToolOutcome::Cancelled;
    // The whole database is replaced: nothing happens without a Yes.
    if (!m_view.AskYesNoDefaultNo(texts::ConfirmDatabaseRestore(*path))) return DatabaseToolOutcome::Declined;

    const DatabaseToolResult result = RunDatabaseTool(false, *tool, *path);
    ShowNotices(result.notices);
    // Whatever the outcome, the database behind the connection may have
    // changed; a cancelled restore disconnects all the same.
    OnDisconnect();
    return result.outcome;
}

}  // namespace kestrane
