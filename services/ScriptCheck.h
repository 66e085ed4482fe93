// What Repair must know about a script before it sends anything: how many
// statements it holds, whether one of them controls the transaction, and
// whether a NUL byte would cut it short. A small lexer, not a parser: it reads
// the text by the server's own lexical rules (comments that end at LF or CR,
// nested block comments, every kind of quoted string with its escapes and
// its continuation on a new line, quoted names, dollar quotes) and splits
// statements where the server's grammar splits them, following the
// BEGIN ATOMIC ... END bodies of routines, whose semicolons end no statement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane {

struct ScriptCheck {
    // Statements in the script: text other than blanks and comments between
    // the semicolons that end statements.
    int statements = 0;
    // The first statement that opens, ends or splits a transaction, named by
    // its leading words in capitals ("COMMIT", "START TRANSACTION",
    // "ROLLBACK PREPARED"); empty when there is none.
    std::string transactionCommand;
    // That statement's number, counted from 1, and the line its command
    // stands on, counted from 1 (a line ends at LF, CR LF or a lone CR).
    int transactionStatement = 0;
    int transactionLine = 0;
    // Where the first NUL byte is; npos when there is none.
    std::size_t nulOffset = std::string_view::npos;
};

// Checks `script` as the server will read it. `backslashEscapes` is true when
// the server reads a backslash in a plain '...' string as an escape (its
// setting standard_conforming_strings is off).
ScriptCheck CheckScript(std::string_view script, bool backslashEscapes = false);

// Why a script with a NUL byte or a transaction command is not run, naming the
// button (`button`, e.g. "Repair") to press again once it is removed.
std::string ScriptRefusalText(const ScriptCheck& check, const std::string& button);

}  // namespace kestrane
