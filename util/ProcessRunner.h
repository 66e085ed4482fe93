// Starts a program directly (no command interpreter) with an argument vector
// and waits for it to end. A program to watch while it runs, or to stop, is
// a ChildProcess (util/ChildProcess.h), which takes the same options.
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
    // Start the child as the leader of a process group of its own: a stop
    // that has to kill it kills the programs it started as well, and the
    // Ctrl-C of the caller's terminal does not reach it.
    bool ownProcessGroup = false;
    // The child is killed (SIGKILL) when the thread that started it ends,
    // whatever ends it: SIGKILL included, so that no program of a tool that
    // was killed runs on, orphaned, and writes into files nobody will
    // remove. Only for a child started by a thread that lives as long as
    // the child is meant to, as the main thread of a tool.
    bool dieWithParent = false;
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
