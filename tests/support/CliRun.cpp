/*
 * Runs a command line program against a test database and gathers its exit status, its two output
 * streams and two files of its working directory into one CliRun. RunCli goes through a shell and
 * blocks until the program ends. CliProcess forks and executes it directly, so a test can act
 * while it runs and collect the same result with Wait.
 */
#include "tests/support/CliRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::testsupport {

namespace fs = std::filesystem;

CliRun RunCli(const std::string& program, const std::string& database, const std::string& arguments,
              const fs::path& workDir, bool keepDir, const std::string& shellFirst) {
    std::error_code error;
    if (!keepDir) fs::remove_all(workDir, error);
    fs::create_directories(workDir, error);
    if (error || !fs::is_directory(workDir)) ADD_FAILURE() << "cannot create " << workDir << ": " << error;
    // The steps are joined by &&, so a failed cd or shellFirst keeps the program from starting.
    // arguments goes in as it stands and the shell splits it.
    const std::string command = "cd " + ShellQuoted(workDir.string()) + " && " +
                                (shellFirst.empty() ? "" : shellFirst + " && ") +
                                "XDG_DATA_HOME=" + ShellQuoted((workDir / "data").string()) + " " +
                                "XDG_CONFIG_HOME=" + ShellQuoted((workDir / "config").string()) + " " +
                                ShellQuoted(program) + " -h localhost -p " + ShellQuoted(TestPort()) +
                                " -d " + ShellQuoted(database) + " " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBytes(workDir / "out.txt");
    run.err = ReadBytes(workDir / "err.txt");
    run.log = ReadBytes(workDir / "Kestrane.log");
    run.script = ReadBytes(workDir / "script.sql");
    return run;
}

CliProcess::CliProcess(const std::string& program, const std::string& database,
                       const std::vector<std::string>& arguments, const fs::path& workDir,
                       const std::function<void()>& inChild)
    : m_dir(workDir) {
    std::error_code error;
    fs::remove_all(workDir, error);
    if (!fs::create_directories(workDir, error))
        ADD_FAILURE() << "cannot create " << workDir << ": " << error;
    std::vector<std::string> words = {program, "-h", "localhost", "-p", TestPort(), "-d", database};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of words, so words must not change from here until execv.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (workDir / "out.txt").string();
    const std::string err = (workDir / "err.txt").string();
    m_pid = fork();
    if (m_pid == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed twice.
        if (outFd < 0 || errFd < 0 || chdir(workDir.c_str()) != 0) _exit(127);
        setenv("XDG_DATA_HOME", (workDir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (workDir / "config").c_str(), 1);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        if (inChild) inChild();
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (m_pid < 0) ADD_FAILURE() << "cannot start " << program;
}

CliProcess::~CliProcess() {
    // After Wait or a failed fork the pid is -1, and kill(-1) would signal every process the test
    // is allowed to signal.
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

CliRun CliProcess::Wait() {
    CliRun run;
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The child is reaped and its pid may be reused, so the destructor must not signal it. A
    // second Wait reads the files again but reports exitStatus -1.
    m_pid = -1;
    run.out = ReadBytes(m_dir / "out.txt");
    run.err = ReadBytes(m_dir / "err.txt");
    run.log = ReadBytes(m_dir / "Kestrane.log");
    run.script = ReadBytes(m_dir / "script.sql");
    return run;
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    // it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ShellWords(const std::vector<std::string>& words) {
    std::string joined;
    // Even an empty word adds '' to joined, so only the first word goes without a leading space.
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + ShellQuoted(word);
    return joined;
}

}  // namespace kestrane::testsupport
