// Database backup and restore: the main window starts the product's
// save/restore tool, Dalvane, from the "bin" folder of the installation
// directory, waits for it, reports the outcome, and after a restore
// disconnects, since the database it was connected to has been replaced.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "util/ProcessRunner.h"

namespace kestrane {
namespace {

constexpr const char* kToolName = "Dalvane";
constexpr const char* kBlankInPath =
    "The path contains space character\nPlease select other path without space character";

// The tool below the installation directory, or nothing when the machine-wide
// setting is missing, empty or not an absolute path: a relative one would name
// a folder below whatever the working directory happens to be.
std::optional<std::string> ToolPath(IKestraneView& view) {
    const std::optional<std::string> installPath = view.ReadInstallPath();
    if (!installPath || installPath->empty()) return std::nullopt;
    const std::filesystem::path folder(*installPath);
    if (!folder.is_absolute()) return std::nullopt;
    return (folder / "bin" / kToolName).string();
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

// The last line a program wrote on its standard error, without line ends.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

struct ToolRun {
    bool succeeded = false;
    // What the tool said last on its standard error (its reason on failure,
    // a warning on success), or why it did not run; one line.
    std::string said;
};

// Runs the tool on the database the window is connected to, named on the
// command line before the action and the file. The client library's settings
// are kept out of the tool's environment, so PGDATABASE and the like cannot
// turn it to another database. The window shows the wait cursor meanwhile.
ToolRun RunTool(IKestraneView& view, const db::Connection& connection, const std::string& tool,
                const char* action, const std::string& path) {
    const std::vector<std::string> arguments = {"--host",     connection.Host(),
                                                "--port",     connection.Port(),
                                                "--dbname",   connection.DatabaseName(),
                                                "--username", connection.UserName(),
                                                action,       path};
    view.SetWaitCursor(true);
    const util::ProcessOutcome outcome = util::RunProcess(
        tool, arguments, util::ProcessOptions{.captureErrorOutput = true, .withoutLibpqSettings = true});
    view.SetWaitCursor(false);
    ToolRun run{outcome.Succeeded(), LastLine(outcome.errorOutput)};
    if (!run.succeeded && run.said.empty()) {
        run.said = !outcome.error.empty() ? outcome.error : "exit code " + std::to_string(outcome.exitCode);
    }
    return run;
}

// A message with the tool's own words as its detail, when it said something.
void ShowWithDetail(IKestraneView& view, const std::string& text, const std::string& detail) {
    if (detail.empty()) {
        view.ShowMessage(text);
    } else {
        view.ShowMessageWithDetail(text, detail);
    }
}

}  // namespace

void CKestraneDlg::OnDatabaseBackup() { (void)BackUpDatabase(); }

void CKestraneDlg::OnDatabaseRestore() { (void)RestoreDatabase(); }

DatabaseToolOutcome CKestraneDlg::BackUpDatabase() {
    const std::optional<std::string> tool = ToolPath(m_view);
    if (!tool) {
        m_view.ShowMessage("Failed to save vardel database\n");
        return DatabaseToolOutcome::NoInstallation;
    }
    std::string commandLine = "\"" + *tool + "\" --save";
    const std::optional<std::string> path = AskPathWithoutBlank(m_view, FileDialogKind::Save);
    if (!path) return DatabaseToolOutcome::Cancelled;
    commandLine += " " + *path;

    const ToolRun run = RunTool(m_view, m_connection, *tool, "--save", *path);
    std::string logText;
    if (run.succeeded) {
        m_view.ShowSuccess("Save vardel database successfully", run.said);
        logText = "Save vardel database to " + *path + " successfully.";
    } else {
        ShowWithDetail(m_view, "Failed to save vardel database\n" + commandLine, run.said);
        logText = "Save vardel database to " + *path + " failed. " + run.said;
    }
    (void)WriteLog(logText);
    return run.succeeded ? DatabaseToolOutcome::Succeeded : DatabaseToolOutcome::Failed;
}

DatabaseToolOutcome CKestraneDlg::RestoreDatabase() {
    const std::optional<std::string> tool = ToolPath(m_view);
    if (!tool) {
        m_view.ShowMessage("Failed to restore vardel database");
        return DatabaseToolOutcome::NoInstallation;
    }
    std::string commandLine = "\"" + *tool + "\" --restore";
    const std::optional<std::string> path = AskPathWithoutBlank(m_view, FileDialogKind::Open);
    if (!path) return DatabaseToolOutcome::Cancelled;
    commandLine += " " + *path;
    // The whole database is replaced: nothing happens without a Yes.
    if (!m_view.AskYesNoDefaultNo("Replace the policy database with the backup in " + *path +
                                  "? Changes made since that backup are lost.")) {
        return DatabaseToolOutcome::Declined;
    }

    // The connection stays open while the tool runs; the tool ends the
    // sessions on the database it replaces.
    const ToolRun run = RunTool(m_view, m_connection, *tool, "--restore", *path);
    std::string logText;
    if (run.succeeded) {
        m_view.ShowSuccess("Restore vardel database successfully", run.said);
        logText = "Restore vardel database from " + *path + " successfully.";
    } else {
        ShowWithDetail(m_view, "Failed to restore vardel database" + commandLine, run.said);
        logText = "Restore vardel database from " + *path + " failed. " + run.said;
    }
    (void)WriteLog(logText);
    // Whatever the outcome, the database behind the connection may have changed.
    OnDisconnect();
    return run.succeeded ? DatabaseToolOutcome::Succeeded : DatabaseToolOutcome::Failed;
}

}  // namespace kestrane
