// kestrane-cli run as a separate process against a database of the test
// cluster, with what it printed and wrote.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct CliRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::string log;     // the Kestrane.log it wrote in its working directory
    std::string script;  // script.sql of its working directory ("--script script.sql")
};

// Runs `program -h localhost -p <TestPort()> -d <database> <arguments>` in
// `workDir`, which is emptied first; `arguments` are already quoted for the
// shell.
CliRun RunCli(const std::string& program, const std::string& database, const std::string& arguments,
              const std::filesystem::path& workDir);

}  // namespace testsupport
