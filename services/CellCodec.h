// The run history keeps a finding's cells, and an accepted finding's verdict
// cells, as one text each. Each cell is written as its length in decimal
// digits, a colon and its bytes ("3:101" "0:" "9:Directory"), so any byte a
// name may hold goes in and comes back out, and an empty list ("") differs
// from a list of one empty cell ("0:").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

std::string EncodeCells(const std::vector<std::string>& cells);
// The cells of `encoded`; false (with `cells` empty) for a text that
// EncodeCells did not write.
bool DecodeCells(std::string_view encoded, std::vector<std::string>& cells);

}  // namespace kestrane
