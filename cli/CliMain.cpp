#include "cli/CliMain.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/Resource.h"
#include "db/Connection.h"

namespace kestrane::cli {
namespace {

constexpr const char* kUsage =
    "usage: kestrane-cli [connection options] [view options] COMMAND [ARGS]\n"
    "\n"
    "Connection options:\n"
    "  -h, --host HOST        default \"localhost\"\n"
    "  -p, --port PORT        default \"6432\"\n"
    "  -d, --dbname NAME      default \"vxpolicy\"\n"
    "  -U, --username USER    default \"postgres\"\n"
    "  The password comes from libpq's own sources (PGPASSWORD, the password file).\n"
    "\n"
    "View options:\n"
    "  --expert               expert column set\n"
    "  --errors-only          the \"Error Entries Only\" filter\n"
    "  --exact                read with the exact statements, one object at a time\n"
    "                         (default: one consistent bulk read)\n"
    "  --script FILE          after the command, write the repair script to FILE\n"
    "\n"
    "Commands:\n"
    "  clients\n"
    "  categories-protocols\n"
    "  filters\n"
    "  object ID\n"
    "  internal-errors\n"
    "  delegated ROLE_ID\n"
    "  set-categories SET_ID\n"
    "  restore-categories [--generate-script] --set SET_ID CATEGORY_ID...\n"
    "  repair FILE\n"
    "\n"
    "Exit status: 0 no shown row is \"Error\" (repair: fixed), 1 some row is \"Error\"\n"
    "(repair: failed), 2 the command could not run (or the connection was lost),\n"
    "130 Ctrl-C cancelled it (the rows found so far are printed, --script is not written).\n";

struct CommandName {
    const char* name;
    CliCommand run;
};

constexpr CommandName kCommands[] = {
    {"clients", &RunClients},
    {"categories-protocols", &RunCategoriesProtocols},
    {"filters", &RunFilters},
    {"object", &RunObject},
    {"internal-errors", &RunInternalErrors},
    {"delegated", &RunDelegated},
    {"set-categories", &RunSetCategories},
    {"restore-categories", &RunRestoreCategories},
    {"repair", &RunRepair},
};

volatile std::sig_atomic_t g_interrupted = 0;

// Ctrl-C: the run in progress is cancelled at the next poll; a second Ctrl-C
// ends the program at once.
extern "C" void OnInterrupt(int) {
    if (g_interrupted != 0) _exit(kExitInterrupted);
    g_interrupted = 1;
}

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// Writes `bytes` to `path` exactly, replacing what it held.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

CliCommand FindCliCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name) return command.run;
    }
    return nullptr;
}

bool ParseCliArgs(const std::vector<std::string>& words, CliArgs& args, std::string& error) {
    struct ValueOption {
        const char* shortName;
        const char* longName;
        std::string* target;
    };
    std::string scriptFile;
    bool haveScript = false;
    const ValueOption valueOptions[] = {
        {"-h", "--host", &args.host},       {"-p", "--port", &args.port},
        {"-d", "--dbname", &args.dbname},   {"-U", "--username", &args.username},
        {nullptr, "--script", &scriptFile},
    };
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || word[0] != '-') break;
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "--expert") {
            args.expert = true;
            continue;
        }
        if (word == "--errors-only") {
            args.errorsOnly = true;
            continue;
        }
        if (word == "--exact") {
            args.exact = true;
            continue;
        }
        bool matched = false;
        for (const auto& option : valueOptions) {
            std::string value;
            if ((option.shortName != nullptr && word == option.shortName) || word == option.longName) {
                if (i + 1 >= words.size()) {
                    error = "option " + word + " needs a value";
                    return false;
                }
                value = words[++i];
            } else if (std::string_view(word).starts_with(std::string(option.longName) + "=")) {
                value = word.substr(std::string_view(option.longName).size() + 1);
            } else if (option.shortName != nullptr && word.size() > 2 &&
                       std::string_view(word).starts_with(option.shortName)) {
                value = word.substr(2);
            } else {
                continue;
            }
            *option.target = value;
            if (option.target == &scriptFile) haveScript = true;
            matched = true;
            break;
        }
        if (!matched) {
            error = "unknown option " + word;
            return false;
        }
    }
    if (haveScript) {
        if (scriptFile.empty()) {
            error = "--script needs a file name";
            return false;
        }
        args.scriptFile = scriptFile;
    }
    if (i >= words.size()) {
        error = "no command given";
        return false;
    }
    args.command = words[i];
    if (FindCliCommand(args.command) == nullptr) {
        error = "unknown command " + args.command;
        return false;
    }
    args.commandArgs.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    return true;
}

int RunCli(const CliArgs& args) {
    CCliView view(stderr, isatty(STDERR_FILENO) == 1);
    CKestraneDlg dlg(view);
    CatchInterrupt();
    view.onPoll = [&dlg] {
        if (g_interrupted != 0) dlg.CancelAnalysis();
    };
    dlg.OnInitDialog();
    // The start-up line could not be written: the message named the log file.
    if (!view.messages.empty()) return kExitCannotRun;
    if (args.expert) dlg.OnCommand(cmd::kExpertMode);
    if (args.errorsOnly) dlg.OnCommand(cmd::kErrorEntriesOnly);
    if (args.exact) dlg.OnCommand(cmd::kExactStatements);

    // The password is never an argument: with none given, libpq reads
    // PGPASSWORD and the password file itself.
    db::Connection connection =
        db::Connection::Open(db::ConnectParams{args.host, args.port, "", "", args.dbname, args.username, ""});
    if (!connection.Ok()) {
        std::fprintf(stderr, "kestrane-cli: could not connect: %s\n",
                     EscapeCell(connection.ErrorMessage()).c_str());
        return kExitCannotRun;
    }
    const bool local = args.host == "localhost";
    const std::string statusText =
        local ? std::string("Connected to LocalHost") : "Connected to RemoteServer(" + args.host + ")";
    dlg.AttachConnection(std::move(connection),
                         local ? ConnectionType::LocalHost : ConnectionType::RemoteServer, statusText);
    if (!dlg.WriteLog(statusText)) return kExitCannotRun;

    CliContext ctx{dlg, view, args};
    int status = FindCliCommand(args.command)(ctx);
    if (g_interrupted != 0) status = kExitInterrupted;

    // The script of a command that did not run to its end is not written.
    const bool ran = status == kExitOk || status == kExitErrorRows;
    if (ran && args.scriptFile && !WriteFileBytes(*args.scriptFile, dlg.RepairScript())) {
        std::fprintf(stderr, "kestrane-cli: could not write the script to %s\n", args.scriptFile->c_str());
        status = kExitCannotRun;
    }
    return status;  // the window's destruction writes "Kestrane closed"
}

int CliMain(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "--help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    CliArgs args;
    std::string error;
    if (!ParseCliArgs(words, args, error)) {
        UsageError(error);
        std::fputs(kUsage, stderr);
        return kExitCannotRun;
    }
    return RunCli(args);
}

}  // namespace kestrane::cli
