/*
 * Turns a list of strings into one text and back by putting each cell's byte count in front of it,
 * so the reader jumps from cell to cell and a colon inside a cell is never taken for a separator.
 */
#include "services/CellCodec.h"

#include <charconv>

namespace kestrane {

std::string EncodeCells(const std::vector<std::string>& cells) {
    std::string encoded;
    for (const std::string& cell : cells) {
        encoded += std::to_string(cell.size());
        encoded += ':';
        encoded += cell;
    }
    return encoded;
}

bool DecodeCells(std::string_view encoded, std::vector<std::string>& cells) {
    cells.clear();
    std::size_t at = 0;
    while (at < encoded.size()) {
        const std::size_t colon = encoded.find(':', at);
        // No colon left, or no digits before it (":abc"). Like every break here, this leaves `at`
        // short of the end.
        if (colon == std::string_view::npos || colon == at) break;
        const std::string_view digits = encoded.substr(at, colon - at);
        // Only what EncodeCells writes: decimal digits, no sign, no leading zero.
        if (digits.size() > 1 && digits[0] == '0') break;
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (error != std::errc() || end != digits.data() + digits.size()) break;
        const std::size_t start = colon + 1;
        // Compared with what is left, since start + length could wrap around for a huge length.
        // "5:abc" stops here, 5 being more than 3.
        if (length > encoded.size() - start) break;
        cells.emplace_back(encoded.substr(start, length));
        at = start + length;
    }
    // Only a text read to its last byte gets here with `at` at the end; an empty text does so at
    // once and gives an empty list.
    if (at == encoded.size()) return true;
    cells.clear();
    return false;
}

}  // namespace kestrane
