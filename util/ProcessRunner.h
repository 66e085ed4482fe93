// Starts a program directly (no command interpreter) with an argument vector
// and waits for it to end. Used by backup and restore to run the save/restore
// tool, and by that tool to run the database's dump and restore programs.
#pragma once

#include <string>
#include <vector>

namespace kestrane::util {

struct ProcessOutcome {
    // The program was started (it exists and could be executed).
    bool started = false;
    // Its exit code when it ended normally; 128 + the signal number when a
    // signal ended it; -1 when it was not started.
    int exitCode = -1;
    // Why it could not be started or waited for.
    std::string error;
    // What it wrote on its standard error, when that was asked for (at most 64 KiB).
    std::string errorOutput;

    bool Succeeded() const { return started && exitCode == 0; }
};

struct ProcessOptions {
    // Collect the child's standard error into ProcessOutcome::errorOutput
    // instead of passing it through.
    bool captureErrorOutput = false;
    // Start the child without the client library's settings in its
    // environment (PGHOST, PGPORT, PGDATABASE, PGUSER, PGOPTIONS and every
    // other variable named PG followed by a letter), so that only what the
    // caller passes explicitly decides which database it works on.
    bool withoutLibpqSettings = false;
};

// True for the name of an environment variable of the client library.
bool IsLibpqSetting(const char* nameAndValue);

// Runs `program` (a path; it is not searched for in PATH) with `arguments`
// as argv[1] and up. The child inherits the environment (see
// withoutLibpqSettings) and reads its standard input from /dev/null. Blocks
// until the child has ended.
ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

}  // namespace kestrane::util
