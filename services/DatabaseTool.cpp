#include "services/DatabaseTool.h"

#include <filesystem>
#include <vector>

#include "services/Session.h"
#include "services/Texts.h"
#include "util/ProcessRunner.h"

namespace kestrane {
namespace {

constexpr const char* kToolName = "Dalvane";

// The last line a program wrote on its standard error, without line ends.
std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = text.find_last_of("\r\n", end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return text.substr(first, end + 1 - first);
}

struct ToolRun {
    bool succeeded = false;
    // What the tool said last on its standard error (its reason on failure,
    // a warning on success), or why it did not run; one line.
    std::string said;
};

// Runs the tool on the session's database, named on the command line before
// the action and the file. The client library's settings are kept out of the
// tool's environment, so PGDATABASE and the like cannot turn it to another
// database.
ToolRun RunTool(const db::Connection& connection, const std::string& tool, const char* action,
                const std::string& path) {
    const std::vector<std::string> arguments = {"--host",     connection.Host(),
                                                "--port",     connection.Port(),
                                                "--dbname",   connection.DatabaseName(),
                                                "--username", connection.UserName(),
                                                action,       path};
    const util::ProcessOutcome outcome = util::RunProcess(
        tool, arguments, util::ProcessOptions{.captureErrorOutput = true, .withoutLibpqSettings = true});
    ToolRun run{outcome.Succeeded(), LastLine(outcome.errorOutput)};
    if (!run.succeeded && run.said.empty()) {
        run.said = !outcome.error.empty() ? outcome.error : "exit code " + std::to_string(outcome.exitCode);
    }
    return run;
}

}  // namespace

std::optional<std::string> DatabaseToolPath(const std::optional<std::string>& installPath) {
    if (!installPath || installPath->empty()) return std::nullopt;
    const std::filesystem::path folder(*installPath);
    if (!folder.is_absolute()) return std::nullopt;
    return (folder / "bin" / kToolName).string();
}

bool ToolTakesPath(const std::string& path) { return path.find(' ') == std::string::npos; }

namespace {

// What tells a backup from a restore: the tool's action and the texts.
struct ToolAction {
    const char* option;
    const char* succeeded;
    const char* failed;
    std::string (*log)(const std::string& path, bool succeeded, const std::string& reason);
};

DatabaseToolResult RunAction(Session& session, const ToolAction& action, const std::string& tool,
                             const std::string& path) {
    DatabaseToolResult result;
    const ToolRun run = RunTool(session.Db(), tool, action.option, path);
    if (run.succeeded) {
        result.outcome = DatabaseToolOutcome::Succeeded;
        result.notices.push_back(Success(action.succeeded, run.said));
    } else {
        // The message names the command line the way the tool was started.
        const std::string commandLine = "\"" + tool + "\" " + action.option + " " + path;
        result.notices.push_back(WithDetail(action.failed + commandLine, run.said));
    }
    (void)session.WriteLog(action.log(path, run.succeeded, run.said), result.notices);
    return result;
}

}  // namespace

DatabaseToolResult BackUpDatabase(Session& session, const std::string& tool, const std::string& path) {
    return RunAction(session, {"--save", texts::kSaveSucceeded, texts::kSaveFailed, &texts::SaveLog}, tool,
                     path);
}

DatabaseToolResult RestoreDatabase(Session& session, const std::string& tool, const std::string& path) {
    return RunAction(session,
                     {"--restore", texts::kRestoreSucceeded, texts::kRestoreFailed, &texts::RestoreLog}, tool,
                     path);
}

}  // namespace kestrane
