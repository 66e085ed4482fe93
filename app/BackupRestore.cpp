// Database backup and restore: the main window starts the product's
// save/restore tool, Dalvane, from the "bin" folder of the installation
// directory, waits for it, reports the outcome, and after a restore
// disconnects, since the database it was connected to has been replaced.
#include <filesystem>
#include <optional>
#include <string>

#include "app/KestraneDlg.h"
#include "app/ProcessRunner.h"

namespace kestrane {
namespace {

constexpr const char* kToolName = "Dalvane";
constexpr const char* kBlankInPath =
    "The path contains space character\nPlease select other path without space character";

// The tool below the installation directory, or nothing when the machine-wide
// setting is missing or empty (an empty setting names no installation).
std::optional<std::string> ToolPath(IKestraneView& view) {
    const std::optional<std::string> installPath = view.ReadInstallPath();
    if (!installPath || installPath->empty()) return std::nullopt;
    return (std::filesystem::path(*installPath) / "bin" / kToolName).string();
}

enum class FileDialogKind { Save, Open };

// Shows the file dialog until the user picks a path without a blank, or
// cancels. The tool takes the path as one word, so a blank is refused.
std::optional<std::string> AskPathWithoutBlank(IKestraneView& view, FileDialogKind kind) {
    FileDialogOptions options;
    options.confirmOverwrite = kind == FileDialogKind::Save;
    const auto ask = [&] {
        return kind == FileDialogKind::Save ? view.AskSaveFile(options) : view.AskOpenFile(options);
    };
    std::optional<std::string> path = ask();
    while (path && !path->empty() && path->find(' ') != std::string::npos) {
        view.ShowMessage(kBlankInPath);
        path = ask();
    }
    return path;
}

// Runs the tool with its two arguments while the window shows the wait cursor.
bool RunTool(IKestraneView& view, const std::string& tool, const char* action, const std::string& path) {
    view.SetWaitCursor(true);
    const ProcessOutcome outcome = RunProcess(tool, {action, path});
    view.SetWaitCursor(false);
    return outcome.Succeeded();
}

}  // namespace

void CKestraneDlg::OnDatabaseBackup() {
    const std::optional<std::string> tool = ToolPath(m_view);
    if (!tool) {
        m_view.ShowMessage("Failed to save vardel database\n");
        return;
    }
    std::string commandLine = "\"" + *tool + "\" --save";
    const std::optional<std::string> path = AskPathWithoutBlank(m_view, FileDialogKind::Save);
    if (!path) return;
    commandLine += " " + *path;

    std::string logText;
    if (RunTool(m_view, *tool, "--save", *path)) {
        m_view.ShowMessage("Save vardel database successfully");
        logText = "Save vardel database to " + *path + " successfully.";
    } else {
        m_view.ShowMessage("Failed to save vardel database\n" + commandLine);
        logText = "Save vardel database to " + *path + " failed.";
    }
    (void)WriteLog(logText);
}

void CKestraneDlg::OnDatabaseRestore() {
    const std::optional<std::string> tool = ToolPath(m_view);
    if (!tool) {
        m_view.ShowMessage("Failed to restore vardel database");
        return;
    }
    std::string commandLine = "\"" + *tool + "\" --restore";
    const std::optional<std::string> path = AskPathWithoutBlank(m_view, FileDialogKind::Open);
    if (!path) return;
    commandLine += " " + *path;

    // The connection stays open while the tool runs; the tool ends the
    // sessions on the database it replaces.
    std::string logText;
    if (RunTool(m_view, *tool, "--restore", *path)) {
        m_view.ShowMessage("Restore vardel database successfully");
        logText = "Restore vardel database from " + *path + " successfully.";
    } else {
        m_view.ShowMessage("Failed to restore vardel database" + commandLine);
        logText = "Restore vardel database from " + *path + " failed.";
    }
    (void)WriteLog(logText);
    // Whatever the outcome, the database behind the connection may have changed.
    OnDisconnect();
}

}  // namespace kestrane
