// kestrane-cli run as a separate process against a database of the test
// cluster, with what it printed and wrote.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::testsupport {

struct CliRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::string log;     // the Kestrane.log it wrote in its working directory
    std::string script;  // script.sql of its working directory ("--script script.sql")
};

// Runs `program -h localhost -p <TestPort()> -d <database> <arguments>` in
// `workDir`, which is emptied first unless `keepDir` (a run that reads what an
// earlier one wrote there), with XDG_DATA_HOME=<workDir>/data, so its run
// history lies in the work directory too, and XDG_CONFIG_HOME=<workDir>/config,
// where check finds no configuration file unless the test puts one; `arguments` are already quoted for the
// shell (see ShellWords). `shellFirst` runs in the same shell just before the program, e.g. "ulimit -f 1" for
// a file size limit.
CliRun RunCli(const std::string& program, const std::string& database, const std::string& arguments,
              const std::filesystem::path& workDir, bool keepDir = false, const std::string& shellFirst = {});
// kestrane-cli started in the background in `workDir` (emptied first), with
// the same connection options as RunCli and `arguments` as separate words, so
// a test can act while it runs (end its session, send it a signal).
// `inChild`, when given, runs in the child just before the program starts,
// after stdout and stderr went to out.txt and err.txt (to point stdout
// elsewhere, or to ignore a signal).
class CliProcess {
  public:
    CliProcess(const std::string& program, const std::string& database,
               const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
               const std::function<void()>& inChild = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    int Pid() const { return m_pid; }
    // Waits for the program to end and reads what it printed and wrote.
    CliRun Wait();

  private:
    int m_pid = -1;
    std::filesystem::path m_dir;
};

// `word` as one shell word: in single quotes, a quote inside written as '\''.
std::string ShellQuoted(const std::string& word);
// Every word quoted for the shell, separated by spaces: arguments for RunCli
// that hold paths or other text of the test's own.
std::string ShellWords(const std::vector<std::string>& words);

}  // namespace kestrane::testsupport
