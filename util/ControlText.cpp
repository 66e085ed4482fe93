/*
 * Finds control characters in UTF-8 text and writes them as visible escapes, byte by byte.
 * Detection and escaping share the same two tests, so both agree on what a control is. Other bytes
 * pass through unchanged, invalid UTF-8 included.
 */
#include "util/ControlText.h"

namespace kestrane::util {
namespace {

bool IsC0OrDel(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of a C1 control's UTF-8 form starting at `i`, else 0.
std::size_t C1Length(std::string_view text, std::size_t i) {
    // A 0xC2 as the last byte has no partner and counts as ordinary text.
    if (static_cast<unsigned char>(text[i]) != 0xC2 || i + 1 >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

void AppendHex(std::string& out, unsigned char c) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

}  // namespace

bool HasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsC0OrDel(static_cast<unsigned char>(text[i])) || C1Length(text, i) > 0) return true;
    }
    return false;
}

void AppendEscapedControls(std::string& out, std::string_view text, bool escapeBackslash) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The named escapes must come before the C0 test, which would otherwise write a tab as
        // "\x09".
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' && escapeBackslash) {
            out += "\\\\";
        } else if (IsC0OrDel(c)) {
            AppendHex(out, c);
        } else if (C1Length(text, i) > 0) {
            AppendHex(out, c);
            // The increment consumes the second byte, which would otherwise be appended raw on the
            // next pass.
            AppendHex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
}

std::string EscapeControls(std::string_view text) {
    if (!HasControlCharacters(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    // Backslashes stay single, so a real newline and a typed backslash followed by n look alike in
    // the result: it is for display, not for reading back.
    AppendEscapedControls(out, text, false);
    return out;
}

}  // namespace kestrane::util
