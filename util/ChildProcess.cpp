#include "util/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace kestrane::util {
namespace {

constexpr std::size_t kMaxErrorOutput = std::size_t{64} * 1024;
// A line longer than this is cut; the rest of it up to its end is dropped.
constexpr std::size_t kMaxLine = 4096;
// Without a pipe to wait on, the end of a child is looked for this often.
constexpr std::chrono::milliseconds kExitCheck{20};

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

// A wait for poll(): whole milliseconds, rounded up, at most an hour.
int Milliseconds(std::chrono::steady_clock::duration duration) {
    constexpr long long kHour = 3'600'000;
    const long long count = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return static_cast<int>(std::clamp<long long>(count, 0, kHour));
}

// Starts `program` as posix_spawn does above (default signal handling,
// nothing blocked, standard input from /dev/null, standard error into
// `errorOutput` when that is not -1, a process group of its own when asked),
// with the parent-death signal set in the child before it executes the
// program. The child is forked and does nothing but system calls until then.
// Returns 0, or the errno value that kept the program from starting, which
// the child reports through a pipe closed on exec.
int ForkDyingWithParent(pid_t& pid, const std::string& program, char* const* argv, char* const* environment,
                        bool ownProcessGroup, int errorOutput) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    Fd reportRead(report[0]);
    Fd reportWrite(report[1]);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        const auto fail = [&](int code) {
            (void)!::write(reportWrite.Get(), &code, sizeof code);
            ::_exit(127);
        };
        if (ownProcessGroup && ::setpgid(0, 0) != 0) fail(errno);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) (void)::sigaction(number, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        (void)::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        // The parent may have died before the signal was asked for: then it
        // would never come.
        if (::getppid() != parent) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0) fail(errno);
        if (in != STDIN_FILENO && (::dup2(in, STDIN_FILENO) < 0 || ::close(in) != 0)) fail(errno);
        if (errorOutput >= 0 && ::dup2(errorOutput, STDERR_FILENO) < 0) fail(errno);
        ::execve(program.c_str(), argv, environment);
        fail(errno);
    }
    reportWrite.Reset();
    int code = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.Get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof code)) return 0;  // closed on exec: the program runs
    // It never ran: reap it here.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return code;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (!Running()) return;
    Stop(std::chrono::milliseconds(0));
    (void)Wait();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    m_program = program;
    m_outcome = ProcessOutcome{};

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions files;
    SpawnAttributes attributes;
    if (!files.ok || !attributes.ok) {
        m_outcome.error = "cannot prepare the process start";
        return false;
    }
    // The child starts with default signal handling and nothing blocked, not
    // with whatever the caller (a window toolkit, a tool that catches SIGTERM)
    // set up for itself.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes.attributes, flags);
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    Fd writeEnd;
    if (options.captureErrorOutput) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            m_outcome.error = "cannot create a pipe: " + ErrorText(errno);
            return false;
        }
        m_errorOutput.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
        // Only the reading end: the child writes as to any pipe.
        (void)::fcntl(m_errorOutput.Get(), F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&files.actions, writeEnd.Get(), STDERR_FILENO);
    }

    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!options.withoutLibpqSettings || !IsLibpqSetting(*variable)) environment.push_back(*variable);
    }
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = options.dieWithParent
                            ? ForkDyingWithParent(pid, program, argv.data(), environment.data(),
                                                  options.ownProcessGroup, writeEnd.Get())
                            : posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes,
                                          argv.data(), environment.data());
    if (spawned != 0) {
        m_errorOutput.Reset();
        m_outcome.error = "cannot start " + program + ": " + ErrorText(spawned);
        return false;
    }
    // The child holds the only write end now: the end of the file comes when
    // it (and whatever it started) has closed it.
    writeEnd.Reset();
    m_pid = pid;
    m_ended = false;
    m_ownGroup = options.ownProcessGroup;
    m_stopRequested = false;
    m_killed = false;
    m_outcome.started = true;
    return true;
}

void ChildProcess::TakeBytes(const char* bytes, std::size_t size) {
    if (m_outcome.errorOutput.size() < kMaxErrorOutput) {
        m_outcome.errorOutput.append(bytes, std::min(size, kMaxErrorOutput - m_outcome.errorOutput.size()));
    }
    const std::string_view text(bytes, size);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        m_partialLine.append(piece.substr(0, kMaxLine - std::min(kMaxLine, m_partialLine.size())));
        if (end == std::string_view::npos) break;
        if (!m_partialLine.empty() && m_partialLine.back() == '\r') m_partialLine.pop_back();
        m_lines.push_back(std::move(m_partialLine));
        m_partialLine.clear();
        if (m_lines.size() > kMaxPendingLines) m_lines.pop_front();
        start = end + 1;
    }
}

void ChildProcess::ReadAvailable() {
    while (m_errorOutput.Ok()) {
        char buffer[65536];
        const ssize_t got = ::read(m_errorOutput.Get(), buffer, sizeof buffer);
        if (got > 0) {
            TakeBytes(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The end of the output, or a pipe that cannot be read any more.
        m_errorOutput.Reset();
    }
}

void ChildProcess::Reap(bool block) {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return;
    m_ended = true;
    if (waited != m_pid) {
        m_outcome.error = "cannot wait for " + m_program + ": " + ErrorText(errno);
    } else if (WIFEXITED(status)) {
        m_outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_outcome.exitCode = 128 + WTERMSIG(status);
        m_outcome.error = m_program + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    // What it wrote before it ended is in the pipe already. A program it
    // started may still hold the pipe open: nothing more is waited for.
    ReadAvailable();
    m_errorOutput.Reset();
    if (!m_partialLine.empty()) {
        m_lines.push_back(std::move(m_partialLine));
        m_partialLine.clear();
        if (m_lines.size() > kMaxPendingLines) m_lines.pop_front();
    }
}

void ChildProcess::SendKill() {
    m_killed = true;
    (void)::kill(m_ownGroup ? -m_pid : m_pid, SIGKILL);
}

bool ChildProcess::Poll() {
    if (!Running()) return false;
    ReadAvailable();
    Reap(false);
    if (Running() && m_stopRequested && !m_killed && std::chrono::steady_clock::now() >= m_killAt) {
        SendKill();
    }
    return Running();
}

bool ChildProcess::PollFor(std::chrono::milliseconds timeout) {
    if (!Running()) return false;
    std::chrono::steady_clock::duration wait = timeout;
    if (m_stopRequested && !m_killed) wait = std::min(wait, m_killAt - std::chrono::steady_clock::now());
    if (m_errorOutput.Ok()) {
        pollfd readable{m_errorOutput.Get(), POLLIN, 0};
        (void)::poll(&readable, 1, Milliseconds(wait));  // a signal ends the wait early
    } else {
        (void)::poll(nullptr, 0,
                     Milliseconds(std::min<std::chrono::steady_clock::duration>(wait, kExitCheck)));
    }
    return Poll();
}

const ProcessOutcome& ChildProcess::Wait() {
    while (Running()) {
        // Nothing to read and no kill to send: the end can be waited for.
        if (!m_errorOutput.Ok() && !m_stopRequested) {
            Reap(true);
            break;
        }
        (void)PollFor(std::chrono::milliseconds(100));
    }
    return m_outcome;
}

std::vector<std::string> ChildProcess::TakeLines() {
    std::vector<std::string> lines(std::make_move_iterator(m_lines.begin()),
                                   std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    return lines;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Running() || m_stopRequested) return;
    m_stopRequested = true;
    m_killAt = std::chrono::steady_clock::now() + grace;
    (void)::kill(m_pid, SIGTERM);
}

}  // namespace kestrane::util
