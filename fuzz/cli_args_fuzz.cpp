// kestrane-cli's option parser on any word list (the input split at NUL
// bytes): no crash, an error text with every refusal, a known command with
// every accepted command line, and the same result for the same words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliMain.h"
#include "fuzz/FuzzCheck.h"

namespace {

using kestrane::cli::CliArgs;
using kestrane::cli::ParseCliArgs;
using kestrane::fuzz::Require;

// The words of the input: the texts between NUL bytes; none for no input.
std::vector<std::string> Words(std::string_view input) {
    std::vector<std::string> words;
    if (input.empty()) return words;
    while (true) {
        const auto nul = input.find('\0');
        words.emplace_back(input.substr(0, nul));
        if (nul == std::string_view::npos) return words;
        input.remove_prefix(nul + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = Words(std::string_view(reinterpret_cast<const char*>(data), size));
    CliArgs args;
    std::string error;
    const bool parsed = ParseCliArgs(words, args, error);
    if (!parsed) {
        Require(!error.empty(), "a refused command line without a reason");
        return 0;
    }
    if (!args.help) {
        Require(kestrane::cli::FindCliCommand(args.command) != nullptr, "an accepted unknown command");
        Require(args.commandArgs.size() < words.size(), "more command arguments than words");
    }

    CliArgs again;
    std::string againError;
    Require(ParseCliArgs(words, again, againError), "the same words refused the second time");
    Require(again == args, "the same words parsed differently");

    // Where no "--" has ended the options yet, one at the end ends them
    // before nothing.
    if (std::find(words.begin(), words.end(), "--") == words.end()) {
        words.emplace_back("--");
        CliArgs ended;
        Require(ParseCliArgs(words, ended, error), "a trailing \"--\" refused");
        Require(ended == args, "a trailing \"--\" changed the result");
    }
    return 0;
}
