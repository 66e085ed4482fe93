#include "services/DatabaseTool.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "services/Session.h"
#include "services/Texts.h"
#include "util/ProcessRunner.h"

namespace kestrane {
namespace {

constexpr const char* kToolName = "Dalvane";
constexpr std::string_view kToolPrefix = "Dalvane: ";
constexpr std::string_view kStepEnd = " ...";

// The last line a program wrote on its standard error that is not a step
// line, without line ends: its word on how the job ended.
std::string LastWord(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t last = text.find_last_not_of("\r\n", end - 1);
        if (last == std::string::npos) return {};
        const std::size_t start = text.find_last_of("\r\n", last);
        const std::size_t first = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(first, last + 1 - first);
        if (!IsToolStepLine(line)) return line;
        end = first;
    }
    return {};
}

// What the tool was doing, for the progress text: its latest step line
// without the tool's name.
std::string StepText(const std::string& line) {
    return line.starts_with(kToolPrefix) ? line.substr(kToolPrefix.size()) : line;
}

struct ToolRun {
    bool succeeded = false;
    // Cancel was asked and the tool did not finish its job.
    bool stopped = false;
    // It had to be killed when it did not stop by itself.
    bool killed = false;
    // What the tool said last on its standard error (its reason on failure,
    // a warning on success), or why it did not run; one line.
    std::string said;
};

// Runs the tool on the session's database, named on the command line before
// the action and the file. The client library's settings are kept out of the
// tool's environment, so PGDATABASE and the like cannot turn it to another
// database.
ToolRun RunTool(Session& session, const std::string& tool, const char* action, const std::string& path,
                const ToolWatch& watch) {
    const db::Connection& connection = session.Db();
    const std::vector<std::string> arguments = {"--host",     connection.Host(),
                                                "--port",     connection.Port(),
                                                "--dbname",   connection.DatabaseName(),
                                                "--username", connection.UserName(),
                                                action,       path};
    const bool backup = std::string_view(action) == "--save";
    std::string step;
    std::string shown;
    const auto feed = [&](std::chrono::steady_clock::duration elapsed,
                          const std::vector<std::string>& arrived) {
        for (const std::string& line : arrived) {
            if (IsToolStepLine(line)) step = StepText(line);
        }
        std::string text = texts::ToolProgress(
            backup, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), step);
        if (text == shown) return;
        shown = std::move(text);
        if (watch.progress) watch.progress(shown);
    };
    const ToolRunEnd end =
        session.Tool().Run(tool, arguments, util::ProcessOptions{.withoutLibpqSettings = true}, feed,
                           watch.wait ? watch.wait : SleepingWaiter());
    // A tool that finished its job despite Cancel has done it: the outcome
    // says so, whatever was asked.
    ToolRun run{end.process.Succeeded(), end.cancelled && !end.process.Succeeded(), end.killed,
                LastWord(end.process.errorOutput)};
    if (!run.succeeded && run.said.empty()) {
        run.said = !end.process.error.empty() ? end.process.error
                                              : "exit code " + std::to_string(end.process.exitCode);
    }
    return run;
}

}  // namespace

bool IsToolStepLine(const std::string& line) {
    return line.starts_with(kToolPrefix) && line.ends_with(kStepEnd);
}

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
                             const std::string& path, const ToolWatch& watch) {
    DatabaseToolResult result;
    const ToolRun run = RunTool(session, tool, action.option, path, watch);
    if (run.stopped) {
        result.outcome = DatabaseToolOutcome::Stopped;
        result.notices.push_back(WithDetail(texts::kToolCancelled, run.killed ? texts::kToolKilled : ""));
        (void)session.WriteLog(texts::kToolCancelled, result.notices);
        return result;
    }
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

DatabaseToolResult BackUpDatabase(Session& session, const std::string& tool, const std::string& path,
                                  const ToolWatch& watch) {
    return RunAction(session, {"--save", texts::kSaveSucceeded, texts::kSaveFailed, &texts::SaveLog}, tool,
                     path, watch);
}

DatabaseToolResult RestoreDatabase(Session& session, const std::string& tool, const std::string& path,
                                   const ToolWatch& watch) {
    return RunAction(session,
                     {"--restore", texts::kRestoreSucceeded, texts::kRestoreFailed, &texts::RestoreLog}, tool,
                     path, watch);
}

}  // namespace kestrane
