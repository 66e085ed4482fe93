/*
 * Turns chosen rows of a report list into TSV, CSV or JSON text, returned as one string. The
 * caller passes row indices, whose order and selection decide what is written; WriteList picks the
 * writer for a format. TSV and CSV share one template that walks titles and cells and differ in
 * separator, line end and field encoder, while JSON builds its own envelope with metadata and
 * counts. CSV and JSON text passes through the UTF-8 repair, but TSV bytes are escaped without it.
 * Nothing here keeps state between calls.
 */
#include "app/ListExport.h"

#include <cstdio>
#include <ctime>
#include <map>

namespace kestrane {
namespace {

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when the
// bytes there are not one (overlong forms, surrogates and values past
// U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they fall
    // through to the 0 return, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read: a sequence cut off by the end of the text
    // counts as invalid instead of being read past its end.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

bool NeedsCsvQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Quotes are added only when a separator, quote or line break demands them, and inner quotes are
// doubled: a"b becomes "a""b". An empty field adds nothing, leaving two separators side by side.
void AppendCsvField(std::string& out, std::string_view field) {
    const std::string text = ToUtf8(field);
    if (!NeedsCsvQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view value) {
    out += '"';
    // The converted string is a temporary, but the range-based for keeps it alive until the loop
    // ends.
    for (const char c : ToUtf8(value)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// The JSON keys of the columns: their titles, a repeated title numbered.
std::vector<std::string> JsonKeys(const CReportList& list) {
    std::vector<std::string> keys;
    std::map<std::string, int> seen;
    for (const ReportColumn& column : list.Columns()) {
        const int count = ++seen[column.title];
        keys.push_back(count == 1 ? column.title : column.title + " (" + std::to_string(count) + ")");
    }
    return keys;
}

}  // namespace

// The match is exact and case-sensitive: "CSV" gives nullopt, as does an empty name.
std::optional<ListFormat> ParseListFormat(std::string_view name) {
    if (name == "tsv") return ListFormat::Tsv;
    if (name == "csv") return ListFormat::Csv;
    if (name == "json") return ListFormat::Json;
    return std::nullopt;
}

// The list's own order, 0 to RowCount() - 1, in the form the writers take; an empty list gives an
// empty vector.
std::vector<int> ListOrder(const CReportList& list) {
    std::vector<int> rows(static_cast<std::size_t>(list.RowCount()));
    for (int row = 0; row < list.RowCount(); ++row) rows[static_cast<std::size_t>(row)] = row;
    return rows;
}

// Counts the indices passed in, not the whole list, so a filtered export reports its own totals.
// An error is a row whose column 0 equals kErrorStatus.
ListCounts CountRows(const CReportList& list, const std::vector<int>& rows) {
    ListCounts counts;
    for (const int row : rows) {
        ++counts.rows;
        if (list.Text(row, 0) == kErrorStatus) ++counts.errors;
    }
    return counts;
}

// Keeps each field on one line and in one column. Backslash is escaped too, so a real tab (written
// \t) stays distinct from a typed backslash and t (written \\t).
std::string EscapeTsvText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Works sequence by sequence, so text mixing both encodings comes out valid: good UTF-8 is copied
// unchanged and only the bytes that fit no sequence are converted.
std::string ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // One byte of the 8-bit code page: its character is U+0080 to U+00FF.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Splits the byte into its top two and low six bits: 0xE9 gives 0xC3 then 0xA9, the UTF-8
        // form of U+00E9.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
        ++i;
    }
    return out;
}

std::string IsoLocalTime(long long when) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm local{};
    // A time that cannot be converted gives an empty string.
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string text(buffer, length);
    // strftime gives the offset as +hhmm; ISO 8601's extended form is +hh:mm.
    if (text.size() >= 5) text.insert(text.size() - 2, ":");
    return text;
}

namespace {

// The titles line, then a line per row: fields joined by `separator`, each
// written by `append`, each line ended by `lineEnd`.
template <typename Append>
std::string WriteDelimited(const CReportList& list, const std::vector<int>& rows, char separator,
                           const char* lineEnd, Append append) {
    const int columns = list.ColumnCount();
    // Without columns there is no titles line either, so the result is empty whatever `rows`
    // holds.
    if (columns == 0) return {};
    std::string out;
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += separator;
        append(out, list.Columns()[static_cast<std::size_t>(c)].title);
    }
    out += lineEnd;
    for (const int row : rows) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) out += separator;
            append(out, list.Text(row, c));
        }
        out += lineEnd;
    }
    return out;
}

}  // namespace

std::string WriteListTsv(const CReportList& list, const std::vector<int>& rows) {
    return WriteDelimited(list, rows, '\t', "\n",
                          [](std::string& out, std::string_view field) { out += EscapeTsvText(field); });
}

// Ends lines with CRLF, where the TSV writer uses a bare LF.
std::string WriteListCsv(const CReportList& list, const std::vector<int>& rows) {
    return WriteDelimited(list, rows, ',', "\r\n", AppendCsvField);
}

// Each row becomes an object on its own line with every value written as a string. "columns"
// carries the original titles, repeats included, while the row objects use the numbered keys.
std::string WriteListJson(const CReportList& list, const std::vector<int>& rows, const ListExportInfo& info) {
    const ListCounts counts = CountRows(list, rows);
    const std::vector<std::string> keys = JsonKeys(list);
    std::string out = "{\n  \"analysis\": ";
    AppendJsonString(out, info.analysis);
    out += ",\n  \"database\": ";
    AppendJsonString(out, info.database);
    out += ",\n  \"time\": ";
    AppendJsonString(out, info.time);
    out += ",\n  \"counts\": {\"rows\": " + std::to_string(counts.rows) +
           ", \"errors\": " + std::to_string(counts.errors) + "},\n  \"columns\": [";
    for (std::size_t c = 0; c < keys.size(); ++c) {
        if (c > 0) out += ", ";
        AppendJsonString(out, list.Columns()[c].title);
    }
    out += "],\n  \"rows\": [";
    bool first = true;
    for (const int row : rows) {
        out += first ? "\n    {" : ",\n    {";
        first = false;
        for (std::size_t c = 0; c < keys.size(); ++c) {
            if (c > 0) out += ", ";
            AppendJsonString(out, keys[c]);
            out += ": ";
            AppendJsonString(out, list.Text(row, static_cast<int>(c)));
        }
        out += '}';
    }
    // `first` is still true when no row was written, which closes the array on the same line as
    // [].
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string WriteList(ListFormat format, const CReportList& list, const std::vector<int>& rows,
                      const ListExportInfo& info) {
    switch (format) {
        case ListFormat::Tsv:
            return WriteListTsv(list, rows);
        case ListFormat::Csv:
            return WriteListCsv(list, rows);
        case ListFormat::Json:
            return WriteListJson(list, rows, info);
    }
    // Reached only by a value outside the three enumerators, which gives empty text.
    return {};
}

// The result includes the surrounding quotes, so it can be placed in JSON as it is.
std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

}  // namespace kestrane
