// Database backup and restore through the product's save/restore tool,
// Dalvane, in the "bin" folder of the installation directory: the tool runs
// on the database the session is connected to, beside the caller (through the
// session's ToolRunner, so the session is Running() meanwhile and its Cancel
// stops the tool), its outcome is logged and told. Choosing the file and
// confirming a restore are the front end's.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "services/AnalysisRunner.h"
#include "services/Notice.h"
#include "services/Outcomes.h"

namespace kestrane {

class Session;

// The tool below the installation directory `installPath` (the machine-wide
// setting), or nothing when the setting is missing, empty or not an absolute
// path: a relative one would name a folder below whatever the working
// directory happens to be.
std::optional<std::string> DatabaseToolPath(const std::optional<std::string>& installPath);

// True when the tool can take `path` as one word: it holds no blank.
bool ToolTakesPath(const std::string& path);

struct DatabaseToolResult {
    DatabaseToolOutcome outcome = DatabaseToolOutcome::Failed;
    Notices notices;
};

// How a front end watches the tool run: `progress` gets the text of how far
// it is ("Database backup (0:07): dumping database "vxpolicy" into FILE
// ...": the time since its start and the step the tool said it began last)
// each time that text changes; `wait` keeps the front end going meanwhile
// (SleepingWaiter() when empty).
struct ToolWatch {
    std::function<void(const std::string& text)> progress;
    Waiter wait;
};

// True for a line in which the tool says which step it begins
// ("Dalvane: dumping ... ..."), as opposed to its word on the outcome.
bool IsToolStepLine(const std::string& line);

// Saves the database to `path` with the tool at `tool`. Cancelled while it
// runs, the tool removes its partial file and an existing file stays as it was.
DatabaseToolResult BackUpDatabase(Session& session, const std::string& tool, const std::string& path,
                                  const ToolWatch& watch = {});
// Replaces the database by the backup in `path`. The session's connection
// stays open while the tool runs (the tool ends the sessions on the database
// it replaces); the caller disconnects afterwards whatever the outcome.
// Cancelled while it runs, the tool leaves the old database in place.
DatabaseToolResult RestoreDatabase(Session& session, const std::string& tool, const std::string& path,
                                   const ToolWatch& watch = {});

}  // namespace kestrane
