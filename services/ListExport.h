// The result list written out as text: tab-separated (kestrane-cli's own
// output), CSV (RFC 4180) and JSON. The window's Export Findings... and
// kestrane-cli --format share these writers; each writes the rows it is given,
// in the order given, so the window writes the list as shown and the command
// line in the list's own order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/ReportList.h"

namespace kestrane {

enum class ListFormat { Tsv, Csv, Json };

// "tsv", "csv" or "json"; nothing for any other name.
std::optional<ListFormat> ParseListFormat(std::string_view name);

// What a JSON export says about the list besides its rows.
struct ListExportInfo {
    std::string analysis;  // the analysis that made the list, as its log line names it
    std::string database;  // the database it ran on
    std::string time;      // when it ran, ISO 8601 local time with the offset
    // The explanation of a row (counted from the top) as a JSON value, or
    // the empty text for a row that has none; a JSON list gives each row
    // that has one an "Explanation" beside its cells.
    std::function<std::string(int row)> rowExplanation = {};
};

// Rows of a list, counted from the top: every row, top to bottom.
std::vector<int> ListOrder(const CReportList& list);

// The counts of the rows given: how many, and how many have the status "Error".
struct ListCounts {
    int rows = 0;
    int errors = 0;
};
ListCounts CountRows(const CReportList& list, const std::vector<int>& rows);

// Column titles, then one line per row, cells separated by one TAB, lines
// ended by LF; backslash, TAB, LF and CR in a cell written \\ \t \n \r. Empty
// for a list without columns. The bytes of the cells are kept as they are.
std::string WriteListTsv(const CReportList& list, const std::vector<int>& rows);
// RFC 4180: a header row of the column titles, then one record per row, CR LF
// after every record; a field holding a comma, a double quote, CR or LF is
// quoted, its quotes doubled. UTF-8. Empty for a list without columns.
std::string WriteListCsv(const CReportList& list, const std::vector<int>& rows);
// One JSON object: "analysis", "database", "time", "counts" ("rows",
// "errors"), "columns" (the titles in order) and "rows", an array of objects
// keyed by column title, with "Explanation" where ListExportInfo gives one. A title that repeats an earlier
// one is keyed with " (2)", " (3)" and so on. UTF-8, one row per line.
std::string WriteListJson(const CReportList& list, const std::vector<int>& rows, const ListExportInfo& info);
std::string WriteList(ListFormat format, const CReportList& list, const std::vector<int>& rows,
                      const ListExportInfo& info);

// Receives a list's text in pieces, in order.
using TextOut = std::function<void(std::string_view)>;
// The same text handed to `out` in pieces of about 64 KiB, for a long list
// that need not be held whole (kestrane-cli's output).
void WriteList(ListFormat format, const CReportList& list, const std::vector<int>& rows,
               const ListExportInfo& info, const TextOut& out);

// A list written piece by piece, for rows that are not kept in a CReportList
// (kestrane-cli prints a long list without keeping it). The head, each row
// with what goes between rows, and the tail join to the text WriteList
// writes for the same rows.
class ListRowText {
  public:
    ListRowText(ListFormat format, std::vector<std::string> titles);

    std::size_t ColumnCount() const { return m_titles.size(); }
    // Everything before the first row: the titles line, or the JSON object
    // up to its rows, which names `counts`, the counts of the rows to come.
    void AppendHead(std::string& out, const ListExportInfo& info, ListCounts counts) const;
    // What goes before a row: nothing, or the JSON separator.
    void AppendBetween(std::string& out, bool firstRow) const;
    // One row: `cells` holds one text per column, "Status" first.
    // `explanationJson`, when not empty, goes into a JSON row as its
    // "Explanation" (a JSON value); the other formats leave it out.
    void AppendRow(std::string& out, const std::vector<std::string_view>& cells,
                   std::string_view explanationJson = {}) const;
    // Everything after the last row.
    void AppendTail(std::string& out, bool anyRow) const;

  private:
    ListFormat m_format;
    std::vector<std::string> m_titles;
    std::vector<std::string> m_keys;  // JSON keys of the columns
};

// `text` as a JSON string literal (UTF-8, quoted and escaped).
std::string JsonString(std::string_view text);

// A cell or message with backslash, TAB, LF and CR written \\ \t \n \r,
// and every other control character \xHH (util/ControlText.h).
std::string EscapeTsvText(std::string_view text);
// `text` as UTF-8: valid UTF-8 stays as it is; any other byte is read as a
// character of ISO 8859-1, the 8-bit code page the database's names may come in.
std::string ToUtf8(std::string_view text);
// The local time `when` (seconds since the epoch) as "2024-05-01T14:03:09+02:00".
std::string IsoLocalTime(long long when);

}  // namespace kestrane
