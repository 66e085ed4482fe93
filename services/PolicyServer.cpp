/*
 * Checks a typed port and returns it in one normal form, so " 0080 " becomes "80".
 */
#include "services/PolicyServer.h"

#include <charconv>

namespace kestrane {

std::optional<std::string> ParsePort(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Empty or blank text ends here, before npos could reach substr.
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string_view digits = text.substr(first, last - first + 1);
    // from_chars would take a sign; a port has none.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Too many digits for unsigned set `error`; 0 and 65536 parse but fail the range.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535)
        return std::nullopt;
    return std::to_string(value);
}

}  // namespace kestrane
