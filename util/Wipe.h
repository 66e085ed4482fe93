// Overwriting a secret (a password) in memory before its buffer is given up,
// so the bytes do not linger in freed memory or a core file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrane::util {

// Overwrites every byte of the string's buffer with zeros, then empties it.
// The buffer itself stays allocated (empty, with its capacity).
void Wipe(std::string& secret);
// Wipes the value of every pair whose key is `keyword` ("password").
void WipeValues(std::vector<std::pair<std::string, std::string>>& settings, const std::string& keyword);

}  // namespace kestrane::util
