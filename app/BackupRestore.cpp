// Database backup and restore: the main window asks for the file, confirms a
// restore, has the save/restore tool run beside the database it is connected
// to, tells the outcome, and after a restore disconnects, since the database
// it was connected to has been replaced.
#include <optional>
#include <string>

#include "app/KestraneDlg.h"
#include "services/DatabaseTool.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

enum class FileDialogKind { Save, Open };

// Shows the file dialog until the user picks a path the tool can take, or
// cancels.
std::optional<std::string> AskToolPath(IKestraneView& view, FileDialogKind kind) {
    FileDialogOptions options;
    options.confirmOverwrite = kind == FileDialogKind::Save;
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

void CKestraneDlg::OnDatabaseBackup() { (void)BackUpDatabase(); }

void CKestraneDlg::OnDatabaseRestore() { (void)RestoreDatabase(); }

DatabaseToolOutcome CKestraneDlg::BackUpDatabase() {
    const std::optional<std::string> tool = DatabaseToolPath(m_view.ReadInstallPath());
    if (!tool) {
        m_view.ShowMessage(texts::kSaveFailed);
        return DatabaseToolOutcome::NoInstallation;
    }
    const std::optional<std::string> path = AskToolPath(m_view, FileDialogKind::Save);
    if (!path) return DatabaseToolOutcome::Cancelled;
    m_view.SetWaitCursor(true);
    const DatabaseToolResult result = kestrane::BackUpDatabase(m_session, *tool, *path);
    m_view.SetWaitCursor(false);
    ShowNotices(result.notices);
    return result.outcome;
}

DatabaseToolOutcome CKestraneDlg::RestoreDatabase() {
    const std::optional<std::string> tool = DatabaseToolPath(m_view.ReadInstallPath());
    if (!tool) {
        m_view.ShowMessage(texts::kRestoreFailed);
        return DatabaseToolOutcome::NoInstallation;
    }
    const std::optional<std::string> path = AskToolPath(m_view, FileDialogKind::Open);
    if (!path) return DatabaseToolOutcome::Cancelled;
    // The whole database is replaced: nothing happens without a Yes.
    if (!m_view.AskYesNoDefaultNo(texts::ConfirmDatabaseRestore(*path))) return DatabaseToolOutcome::Declined;

    m_view.SetWaitCursor(true);
    const DatabaseToolResult result = kestrane::RestoreDatabase(m_session, *tool, *path);
    m_view.SetWaitCursor(false);
    ShowNotices(result.notices);
    // Whatever the outcome, the database behind the connection may have changed.
    OnDisconnect();
    return result.outcome;
}

}  // namespace kestrane
