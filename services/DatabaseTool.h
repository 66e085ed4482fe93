// Database backup and restore through the product's save/restore tool,
// Dalvane, in the "bin" folder of the installation directory: the tool runs
// on the database the session is connected to, its outcome is logged and
// told. Choosing the file and confirming a restore are the front end's.
#pragma once

#include <optional>
#include <string>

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

// Saves the database to `path` with the tool at `tool`.
DatabaseToolResult BackUpDatabase(Session& session, const std::string& tool, const std::string& path);
// Replaces the database by the backup in `path`. The session's connection
// stays open while the tool runs (the tool ends the sessions on the database
// it replaces); the caller disconnects afterwards whatever the outcome.
DatabaseToolResult RestoreDatabase(Session& session, const std::string& tool, const std::string& path);

}  // namespace kestrane
