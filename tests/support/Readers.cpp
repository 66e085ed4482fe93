/*
 * Parses CSV, JSON and tab-separated text back into values that tests can compare. ReadCsv drives
 * libcsv, whose callbacks build up one record at a time in a shared CsvState; ReadTsv undoes
 * backslash escapes by hand.
 */
#include "tests/support/Readers.h"

#include <csv.h>

#include <string>

namespace kestrane::testsupport {
namespace {

struct CsvState {
    std::vector<Record>* records;
    Record record;
};

extern "C" void OnField(void* data, std::size_t length, void* state) {
    auto* csv = static_cast<CsvState*>(state);
    csv->record.push_back(length == 0 ? std::string() : std::string(static_cast<const char*>(data), length));
}

extern "C" void OnRecordEnd(int, void* state) {
    auto* csv = static_cast<CsvState*>(state);
    // The move leaves record in an unspecified state, so it is cleared before the next field
    // arrives.
    csv->records->push_back(std::move(csv->record));
    csv->record.clear();
}

// No character counts as space: every byte of an unquoted field is kept.
extern "C" int NoSpace(unsigned char) { return 0; }

}  // namespace

bool ReadCsv(const std::string& text, std::vector<Record>& records, std::string& error) {
    records.clear();
    csv_parser parser;
    // Strict mode rejects stray quotes, and the second flag makes csv_fini fail on a quoted field
    // left open.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        error = "csv_init failed";
        return false;
    }
    csv_set_space_func(&parser, NoSpace);
    CsvState state{&records, {}};
    const bool parsed =
        csv_parse(&parser, text.data(), text.size(), OnField, OnRecordEnd, &state) == text.size();
    // csv_fini also delivers a last record that has no line end, so it needs the callbacks too.
    const bool finished = parsed && csv_fini(&parser, OnField, OnRecordEnd, &state) == 0;
    if (!finished) error = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return finished;
}

// Bad input throws nothing but gives a discarded value, which the caller can test with
// is_discarded().
nlohmann::json ReadJson(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

std::vector<Record> ReadTsv(const std::string& text) {
    std::vector<Record> records;
    Record record;
    std::string cell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tabs and newlines within a cell arrive escaped, so a raw one always ends the cell.
        if (c == '\t' || c == '\n') {
            record.push_back(std::move(cell));
            cell.clear();
            if (c == '\n') {
                records.push_back(std::move(record));
                record.clear();
            }
        } else if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            // "\x1B": any other control character, one byte.
            cell += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes all four characters of the escape.
            i += 3;
        } else if (c == '\\' && i + 1 < text.size()) {
            const char escaped = text[++i];
            // A character other than t, n or r stands for itself, so a doubled backslash gives
            // one.
            cell += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
        } else {
            cell += c;
        }
    }
    return records;
}

}  // namespace kestrane::testsupport
