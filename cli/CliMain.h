// The frame of kestrane-cli: the command line, the direct connection, the
// window's start and end, and --script.
#pragma once

#include <string>
#include <vector>

#include "cli/CliCommands.h"

namespace kestrane::cli {

// Parses the words after the program name. False with `error` set on bad usage.
bool ParseCliArgs(const std::vector<std::string>& words, CliArgs& args, std::string& error);

// Runs one parsed command line to its exit status.
int RunCli(const CliArgs& args);

// The whole program: parse, run; --help prints the usage.
int CliMain(int argc, char** argv);

}  // namespace kestrane::cli
