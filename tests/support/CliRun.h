// kestrane-cli run as a separate process against a database of the test
// cluster, with what it printed and wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CliRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::string log;     // the Kestrane.log it wrote in its working directory
    std::string script;  // script.sql of its working directory ("--script script.sql")
};

// Runs `program -h localhost -p <TestPort()> -d <database> <arguments>` in
// `workDir`, which is emptied first unless `keepDir` (a run that reads what an
// earlier one wrote there); `arguments` are already quoted for the shell (see
// ShellWords).
CliRun RunCli(const std::string& program, const std::string& database, const std::string& arguments,
              const std::filesystem::path& workDir, bool keepDir = false);

// `word` as one shell word: in single quotes, a quote inside written as '\''.
std::string ShellQuoted(const std::string& word);
// Every word quoted for the shell, separated by spaces: arguments for RunCli
// that hold paths or other text of the test's own.
std::string ShellWords(const std::vector<std::string>& words);

}  // namespace testsupport
