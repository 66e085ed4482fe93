#include "tests/support/CliRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace testsupport {

namespace fs = std::filesystem;

CliRun RunCli(const std::string& program, const std::string& database, const std::string& arguments,
              const fs::path& workDir, bool keepDir) {
    std::error_code error;
    if (!keepDir) fs::remove_all(workDir, error);
    fs::create_directories(workDir, error);
    if (error || !fs::is_directory(workDir)) ADD_FAILURE() << "cannot create " << workDir << ": " << error;
    const std::string command = "cd " + ShellQuoted(workDir.string()) + " && " + ShellQuoted(program) +
                                " -h localhost -p " + ShellQuoted(TestPort()) + " -d " +
                                ShellQuoted(database) + " " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBytes(workDir / "out.txt");
    run.err = ReadBytes(workDir / "err.txt");
    run.log = ReadBytes(workDir / "Kestrane.log");
    run.script = ReadBytes(workDir / "script.sql");
    return run;
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ShellWords(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + ShellQuoted(word);
    return joined;
}

}  // namespace testsupport
