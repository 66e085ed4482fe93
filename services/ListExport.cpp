/*
 * Turns a report list into tab-separated text, CSV or JSON. WriteList builds a ListRowText for the
 * format and a ListText for the output; WriteRows then appends head, rows and tail to the buffer,
 * which is handed to the caller's function in pieces. ListRowText holds what differs between the
 * formats and can be used by itself, in the order head, then for each row AppendBetween and
 * AppendRow, then tail. The variants that return a string collect the same pieces.
 */
#include "services/ListExport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "util/ControlText.h"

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
    // The range allowed for the second byte; some lead bytes narrow it below. After 0xE0, for
    // instance, 0x80 is refused because it is under 0xA0: the character would have fitted in two
    // bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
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
        // Covers the continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, which could only
        // spell ASCII in two bytes, and everything from 0xF5 up.
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid; the test also keeps the reads
    // below inside the text.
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

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// `text` as UTF-8 (see ToUtf8) without a copy when it is ASCII, as most cells are.
std::string_view AsUtf8(std::string_view text, std::string& converted) {
    // The result points either into `text` or into `converted`, so both must outlive it.
    if (IsAscii(text)) return text;
    converted = ToUtf8(text);
    return converted;
}

void AppendCsvField(std::string& out, std::string_view field) {
    std::string converted;
    const std::string_view text = AsUtf8(field, converted);
    if (!NeedsCsvQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendTsvText(std::string& out, std::string_view text) {
    // Most cells hold nothing to escape: they go in whole. The others have
    // tab, line breaks and every other control character escaped, so a row
    // is one line and a name cannot drive the terminal it is printed to.
    if (text.find('\\') == std::string_view::npos && !util::HasControlCharacters(text)) {
        out += text;
        return;
    }
    util::AppendEscapedControls(out, text, true);
}

void AppendJsonString(std::string& out, std::string_view value) {
    out += '"';
    std::string converted;
    for (const char c : AsUtf8(value, converted)) {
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
                // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
                // negative, pass for a control character and be escaped. As it is, bytes from 0x80
                // up go out unchanged.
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
std::vector<std::string> JsonKeys(const std::vector<std::string>& titles) {
    std::vector<std::string> keys;
    std::map<std::string, int> seen;
    for (const std::string& title : titles) {
        // The count starts at 1 for a new title, so two columns "Name" become "Name" and "Name
        // (2)". Without the number a JSON reader would commonly keep just one of the two values.
        const int count = ++seen[title];
        keys.push_back(count == 1 ? title : title + " (" + std::to_string(count) + ")");
    }
    return keys;
}

std::vector<std::string> Titles(const CReportList& list) {
    std::vector<std::string> titles;
    titles.reserve(list.Columns().size());
    for (const ReportColumn& column : list.Columns()) titles.push_back(column.title);
    return titles;
}

}  // namespace

std::optional<ListFormat> ParseListFormat(std::string_view name) {
    if (name == "tsv") return ListFormat::Tsv;
    if (name == "csv") return ListFormat::Csv;
    if (name == "json") return ListFormat::Json;
    return std::nullopt;
}

// The rows in the list's own order, 0 to RowCount() - 1, in the form the writing functions take.
std::vector<int> ListOrder(const CReportList& list) {
    std::vector<int> rows(static_cast<std::size_t>(list.RowCount()));
    for (int row = 0; row < list.RowCount(); ++row) rows[static_cast<std::size_t>(row)] = row;
    return rows;
}

ListCounts CountRows(const CReportList& list, const std::vector<int>& rows) {
    ListCounts counts;
    for (const int row : rows) {
        ++counts.rows;
        // Column 0 is where the status is looked up. Only the rows given are counted, so a
        // filtered selection gets its own totals.
        if (list.Cell(row, 0) == kErrorStatus) ++counts.errors;
    }
    return counts;
}

std::string EscapeTsvText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendTsvText(out, text);
    return out;
}

std::string ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Valid sequences are copied whole, so text that is already UTF-8 comes out unchanged and
        // converting twice does no harm. A byte that starts none is converted alone, and the
        // search goes on at the next byte.
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // One byte of the 8-bit code page: its character is U+0080 to U+00FF.
        const auto byte = static_cast<unsigned char>(text[i]);
        // The top two bits go into the first byte and the lower six into the second: 0xE9 becomes
        // 0xC3 0xA9.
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

// A list's text on its way out: gathered in a buffer that is handed on in
// pieces, so a long list is never held whole.
class ListText {
  public:
    // Only a reference to the output function is kept, so the function must outlive this object.
    explicit ListText(const TextOut& out) : m_out(out) {}
    // A copy would hold the same text and hand it on a second time when destroyed.
    ListText(const ListText&) = delete;
    ListText& operator=(const ListText&) = delete;
    // Hands on what is left after the last full piece. The output is therefore complete only once
    // this object is gone.
    ~ListText() { Flush(); }

    std::string& Buffer() { return m_buffer; }
    // Called after each row: a full buffer is handed on.
    void RowWritten() {
        // Checked between rows only, so a piece can be longer than kPiece by up to the rest of a
        // row.
        if (m_buffer.size() >= kPiece) Flush();
    }

  private:
    static constexpr std::size_t kPiece = std::size_t{64} * 1024;

    void Flush() {
        if (m_buffer.empty()) return;
        m_out(m_buffer);
        m_buffer.clear();
    }

    const TextOut& m_out;
    std::string m_buffer;
};

}  // namespace

ListRowText::ListRowText(ListFormat format, std::vector<std::string> titles)
    : m_format(format), m_titles(std::move(titles)) {
    // The keys are worked out once here, not for every row; in the other formats m_keys stays
    // empty.
    if (m_format == ListFormat::Json) m_keys = JsonKeys(m_titles);
}

void ListRowText::AppendHead(std::string& out, const ListExportInfo& info, ListCounts counts) const {
    switch (m_format) {
        case ListFormat::Tsv:
        case ListFormat::Csv: {
            // In the two text formats the head is simply a row made of the titles, so titles are
            // escaped and quoted like cells.
            std::vector<std::string_view> titles(m_titles.begin(), m_titles.end());
            AppendRow(out, titles);
            return;
        }
        // JSON leaves the switch for the code below, which opens the object and the "rows" array;
        // AppendTail closes both.
        case ListFormat::Json:
            break;
    }
    out += "{\n  \"analysis\": ";
    AppendJsonString(out, info.analysis);
    out += ",\n  \"database\": ";
    AppendJsonString(out, info.database);
    out += ",\n  \"time\": ";
    AppendJsonString(out, info.time);
    out += ",\n  \"counts\": {\"rows\": " + std::to_string(counts.rows) +
           ", \"errors\": " + std::to_string(counts.errors) + "},\n  \"columns\": [";
    for (std::size_t c = 0; c < m_titles.size(); ++c) {
        if (c > 0) out += ", ";
        AppendJsonString(out, m_titles[c]);
    }
    out += "],\n  \"rows\": [";
}

void ListRowText::AppendBetween(std::string& out, bool firstRow) const {
    // JSON wants commas between rows but none after the last, so the separator goes before each
    // row and the first gets only a line break.
    if (m_format == ListFormat::Json) out += firstRow ? "\n    " : ",\n    ";
}

void ListRowText::AppendRow(std::string& out, const std::vector<std::string_view>& cells,
                            std::string_view explanationJson) const {
    // Cells beyond the last title are dropped, which also keeps the index into m_keys in range. A
    // shorter row is written with fewer fields and is not filled up.
    const std::size_t columns = std::min(cells.size(), m_titles.size());
    switch (m_format) {
        case ListFormat::Tsv:
            for (std::size_t c = 0; c < columns; ++c) {
                if (c > 0) out += '\t';
                AppendTsvText(out, cells[c]);
            }
            out += '\n';
            return;
        case ListFormat::Csv:
            for (std::size_t c = 0; c < columns; ++c) {
                if (c > 0) out += ',';
                AppendCsvField(out, cells[c]);
            }
            out += "\r\n";
            return;
        case ListFormat::Json:
            out += '{';
            for (std::size_t c = 0; c < columns; ++c) {
                if (c > 0) out += ", ";
                AppendJsonString(out, m_keys[c]);
                out += ": ";
                AppendJsonString(out, cells[c]);
            }
            if (!explanationJson.empty()) {
                // The explanation goes in as it is, without quoting, so the caller must pass a
                // complete JSON value. Empty text leaves the key out.
                out += ", \"Explanation\": ";
                out += explanationJson;
            }
            out += '}';
            return;
    }
}

void ListRowText::AppendTail(std::string& out, bool anyRow) const {
    // With no rows the bracket closes on the same line, giving "rows": [].
    if (m_format == ListFormat::Json) out += anyRow ? "\n  ]\n}\n" : "]\n}\n";
}

namespace {

// The rows of `list` given, each in the pieces of `text`.
void WriteRows(const CReportList& list, const std::vector<int>& rows, const ListExportInfo& info,
               const ListRowText& text, ListText& out) {
    // JSON states the counts ahead of the rows, so all the rows are gone through once for the
    // totals before any is written.
    text.AppendHead(out.Buffer(), info, CountRows(list, rows));
    // One vector of views is filled anew for each row, which saves copying the cells. The views
    // have to stay valid until AppendRow has used them.
    std::vector<std::string_view> cells(text.ColumnCount());
    bool first = true;
    for (const int row : rows) {
        for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = list.Cell(row, static_cast<int>(c));
        text.AppendBetween(out.Buffer(), first);
        first = false;
        std::string explanation;
        if (info.rowExplanation) explanation = info.rowExplanation(row);
        text.AppendRow(out.Buffer(), cells, explanation);
        out.RowWritten();
    }
    // `first` is still true only if no row was written.
    text.AppendTail(out.Buffer(), !first);
}

std::string Collected(const std::function<void(const TextOut&)>& write) {
    std::string all;
    // The pieces are appended at once, since each is a view of a buffer that is cleared after the
    // call.
    write([&all](std::string_view piece) { all += piece; });
    return all;
}

}  // namespace

void WriteList(ListFormat format, const CReportList& list, const std::vector<int>& rows,
               const ListExportInfo& info, const TextOut& out) {
    // Tab-separated and CSV text of a list without columns is empty.
    if (list.ColumnCount() == 0 && format != ListFormat::Json) return;
    // Its destructor hands on the last piece when this function returns, so `out` may still be
    // called after WriteRows has finished.
    ListText text(out);
    WriteRows(list, rows, info, ListRowText(format, Titles(list)), text);
}

std::string WriteList(ListFormat format, const CReportList& list, const std::vector<int>& rows,
                      const ListExportInfo& info) {
    return Collected([&](const TextOut& out) { WriteList(format, list, rows, info, out); });
}

std::string WriteListTsv(const CReportList& list, const std::vector<int>& rows) {
    // Empty export details suffice, as the head of the text formats holds nothing but titles.
    return WriteList(ListFormat::Tsv, list, rows, {});
}

std::string WriteListCsv(const CReportList& list, const std::vector<int>& rows) {
    return WriteList(ListFormat::Csv, list, rows, {});
}

std::string WriteListJson(const CReportList& list, const std::vector<int>& rows, const ListExportInfo& info) {
    return WriteList(ListFormat::Json, list, rows, info);
}

// The result includes the surrounding quotes, so it is a JSON value that can stand as it is in a
// larger text.
std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

}  // namespace kestrane
