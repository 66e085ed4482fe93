// Text from the policy database or from a person, shown where a line is
// expected (a log line, a terminal, a tab-separated cell): the characters a
// terminal or a line-based reader takes as control are written as escapes,
// so that a name can neither start a new line nor drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::util {

// Whether `text` holds a control character: C0 (0x00-0x1F), DEL (0x7F), or
// C1 (U+0080-U+009F, in UTF-8 0xC2 0x80-0x9F).
bool HasControlCharacters(std::string_view text);

// Appends `text` with each control character escaped: "\t", "\n", "\r", and
// "\xHH" (upper-case hex) for each byte of any other, so ESC is "\x1B" and
// U+009B is "\xC2\x9B". A backslash is written as "\\" only when
// `escapeBackslash` (where the escapes must read back to the bytes).
void AppendEscapedControls(std::string& out, std::string_view text, bool escapeBackslash);

// `text` with its control characters escaped and its backslashes as they are.
std::string EscapeControls(std::string_view text);

}  // namespace kestrane::util
