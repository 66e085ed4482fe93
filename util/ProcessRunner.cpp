#include "util/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "util/Fd.h"

extern char** environ;

namespace kestrane::util {
namespace {

constexpr std::size_t kMaxErrorOutput = std::size_t{64} * 1024;

struct FileActions {
    posix_spawn_file_actions_t actions;
    bool ok;
    FileActions() : ok(posix_spawn_file_actions_init(&actions) == 0) {}
    ~FileActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ok;
    SpawnAttributes() : ok(posix_spawnattr_init(&attributes) == 0) {}
    ~SpawnAttributes() {
        if (ok) posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

bool IsLibpqSetting(const char* nameAndValue) {
    // PG_BINDIR and the like (an underscore after PG) are not the library's.
    return nameAndValue[0] == 'P' && nameAndValue[1] == 'G' &&
           std::isupper(static_cast<unsigned char>(nameAndValue[2])) != 0;
}

ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    ProcessOutcome outcome;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions files;
    SpawnAttributes attributes;
    if (!files.ok || !attributes.ok) {
        outcome.error = "cannot prepare the process start";
        return outcome;
    }
    // The child starts with default signal handling and nothing blocked, not
    // with whatever the window toolkit set up for itself.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    Fd readEnd;
    Fd writeEnd;
    if (options.captureErrorOutput) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            outcome.error = "cannot create a pipe: " + ErrorText(errno);
            return outcome;
        }
        readEnd.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
        posix_spawn_file_actions_adddup2(&files.actions, writeEnd.Get(), STDERR_FILENO);
    }

    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!options.withoutLibpqSettings || !IsLibpqSetting(*variable)) environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes,
                                    argv.data(), environment.data());
    if (spawned != 0) {
        outcome.error = "cannot start " + program + ": " + ErrorText(spawned);
        return outcome;
    }
    outcome.started = true;

    if (options.captureErrorOutput) {
        writeEnd.Reset();  // the child holds the only write end now: EOF comes when it ends
        // Read to the end, keeping the first bytes; a read error ends it early.
        (void)ReadAll(readEnd.Get(), outcome.errorOutput, kMaxErrorOutput);
    }

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) {
        outcome.error = "cannot wait for " + program + ": " + ErrorText(errno);
        return outcome;
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.exitCode = 128 + WTERMSIG(status);
        outcome.error = program + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return outcome;
}

}  // namespace kestrane::util
