// Independent readers of what the program exports, for tests that read its
// output back: RFC 4180 CSV through libcsv in strict mode, JSON through
// nlohmann::json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane::testsupport {

using Record = std::vector<std::string>;

// The records of a CSV text. False, with `error` set, when libcsv in strict
// mode rejects it (a stray quote, an unterminated quoted field). Spaces around
// a field are kept, as RFC 4180 keeps them.
bool ReadCsv(const std::string& text, std::vector<Record>& records, std::string& error);

// The JSON value of `text`; a discarded value (is_discarded()) when it is not JSON.
nlohmann::json ReadJson(const std::string& text);

// The cells of tab-separated output as kestrane-cli prints it: one record per
// line, cells separated by TAB, \\ \t \n \r and \xHH in a cell read back.
std::vector<Record> ReadTsv(const std::string& text);

}  // namespace kestrane::testsupport
