// The check Repair makes of a script before it sends anything, on any bytes:
// no crash, no undefined behaviour, no hang, and answers that agree with
// themselves and with the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "services/ScriptCheck.h"

namespace {

using kestrane::CheckScript;
using kestrane::ScriptCheck;
using kestrane::fuzz::Require;

bool Same(const ScriptCheck& a, const ScriptCheck& b) {
    return a.statements == b.statements && a.transactionCommand == b.transactionCommand &&
           a.transactionStatement == b.transactionStatement && a.transactionLine == b.transactionLine &&
           a.nulOffset == b.nulOffset;
}

void CheckOne(std::string_view script, bool backslashEscapes) {
    const ScriptCheck check = CheckScript(script, backslashEscapes);

    Require(check.statements >= 0, "the statement count is negative");
    // A statement ends at a semicolon or at the end of the text.
    const auto semicolons = std::count(script.begin(), script.end(), ';');
    Require(check.statements <= semicolons + 1, "more statements than semicolons plus one");
    if (check.transactionCommand.empty()) {
        Require(check.transactionStatement == 0 && check.transactionLine == 0,
                "a statement or line number without a transaction command");
    } else {
        Require(check.transactionStatement >= 1 && check.transactionStatement <= check.statements,
                "the transaction command's statement is not one of the script's");
        // Lines end at LF, CR LF or a lone CR.
        int lines = 1;
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] == '\n' || (script[i] == '\r' && (i + 1 == script.size() || script[i + 1] != '\n')))
                ++lines;
        }
        Require(check.transactionLine >= 1 && check.transactionLine <= lines,
                "the transaction command's line is not one of the script's");
    }
    Require(check.nulOffset == script.find('\0'), "the NUL byte's offset is not the first NUL byte's");

    Require(Same(check, CheckScript(script, backslashEscapes)), "the same script checked twice differs");

    // A full-line comment after the script, or before it, is no statement
    // and ends none; before it, it only moves the NUL byte and the lines.
    std::string after(script);
    after += "\n-- x\n";
    Require(Same(check, CheckScript(after, backslashEscapes)), "a comment line after the script changes it");
    constexpr std::string_view kLead = "-- x\n";
    std::string before(kLead);
    before += script;
    ScriptCheck led = CheckScript(before, backslashEscapes);
    if (led.nulOffset != std::string_view::npos) led.nulOffset -= kLead.size();
    if (led.transactionLine > 0) --led.transactionLine;
    Require(Same(check, led), "a comment line before the script changes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    // Both ways the server may read a backslash in a plain string.
    CheckOne(script, false);
    CheckOne(script, true);
    return 0;
}
