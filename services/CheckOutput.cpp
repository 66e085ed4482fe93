/*
 * Turns a CheckReport into five forms: text with tab-separated tables, JSON, an HTML page, the
 * line and status of a Nagios plugin, and Prometheus metrics. Each writer only reads the report
 * and builds its result in memory; storing or printing it is left to the caller. Every form has
 * its own rules for escaping, kept in small helpers (AppendTsvLine, Json, Html, LabelValue), and
 * text from the report has to go through the one that fits. The text, JSON and HTML forms list
 * each part by itself, while the two for monitoring add the walks of all delegated roles into one
 * analysis.
 */
#include "services/CheckOutput.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "services/Fingerprint.h"
#include "services/ListExport.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

constexpr const char* kRedacted = "(redacted)";

// These words go into the text, JSON and HTML forms, so a program that reads the JSON depends on
// their spelling. The switch has no default, which lets a compiler warn when RunEnd gains a value
// that is not named here.
const char* EndName(analyses::RunEnd end) {
    switch (end) {
        case analyses::RunEnd::Complete:
            return "complete";
        case analyses::RunEnd::Cancelled:
            return "cancelled";
        case analyses::RunEnd::ConnectionLost:
            return "connection-lost";
        case analyses::RunEnd::ListFailed:
            return "list-failed";
        case analyses::RunEnd::StatementsFailed:
            // Its rows are there, but what they say cannot be known.
            return "unknown";
    }
    return "complete";
}

// Always three decimals: 12.3456 becomes "12.346". The result goes into JSON, perfdata and metrics
// as a bare number, so it carries no unit and no grouping.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// ---- Text ------------------------------------------------------------------------

void AppendTsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += '\t';
        out += EscapeTsvText(fields[i]);
    }
    out += '\n';
}

// ---- JSON ------------------------------------------------------------------------

std::string Json(std::string_view text) { return JsonString(ToUtf8(text)); }

// The first title belongs to the status, which is stored apart from the cells, so title i goes
// with cell i - 1. A row with fewer cells than titles still gets every key: three titles and the
// single cell "101" give "101" under the second title and an empty string under the third. Cells
// beyond the titles are left out.
std::string JsonCells(const std::vector<std::string>& titles, const std::vector<std::string>& cells) {
    std::string out = "{";
    for (std::size_t i = 1; i < titles.size(); ++i) {
        if (i > 1) out += ", ";
        out += Json(titles[i]) + ": " + Json(i - 1 < cells.size() ? cells[i - 1] : std::string());
    }
    return out + "}";
}

// ---- HTML ------------------------------------------------------------------------

std::string Html(std::string_view text) {
    // Converted before the escaping: in UTF-8 every byte of a character outside ASCII is 0x80 or
    // higher, so going byte by byte cannot mistake part of one for a character handled below.
    const std::string utf8 = ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Dropped, so that a line break written as CRLF stays one newline in the page.
            case '\r':
                break;
            default:
                // Other control characters are no HTML text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
                    // Replaced and not dropped, so that the words on either side stay apart.
                    out += ' ';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Placed inside the page, which therefore needs no style sheet beside it. The class names are
// those ErrorTable gives its rows: a row of class "error new" takes its colour from one rule and
// its bold type from the other.
constexpr const char* kStyle =
    "body{font-family:sans-serif;font-size:10pt;margin:1.5em;color:#000;background:#fff}"
    "h1{font-size:16pt}h2{font-size:13pt;margin-top:1.6em;border-bottom:1px solid #888}"
    "h3{font-size:11pt}"
    "table{border-collapse:collapse;margin:.4em 0}th,td{border:1px solid #999;padding:2px 6px;"
    "text-align:left;vertical-align:top}th{background:#eee}"
    "tr{page-break-inside:avoid}.error{color:#b00}.accepted,.excluded{color:#555}"
    ".new{font-weight:bold}"
    "pre{white-space:pre-wrap;border:1px solid #999;padding:.5em;font-size:9pt}"
    "@media print{body{margin:0}h2{page-break-after:avoid}}";

// Builds one page by appending to `out`, which all the methods share, so the order of the calls is
// the order on the page. The report is held by reference and must outlive the writer. Write moves
// the text away at the end, so a writer serves for one page.
struct HtmlWriter {
    const CheckReport& report;
    bool redact;
    std::string out;

    // Whether a value is hidden depends on its column's title, not on the value, so a new column
    // that holds names must be known to IsNameColumn to be hidden.
    std::string Cell(const std::string& title, const std::string& value) const {
        return redact && IsNameColumn(title) ? std::string(kRedacted) : value;
    }
    // The redacted page names each analysis as the full one does ("Clients");
    // only a delegated walk, whose name holds a role's name, names the role by its ID.
    std::string Heading(const ReportPart& part) const {
        // With `redact`, the key "delegated:1234" gives "Delegated Administrator, role 1234".
        constexpr std::string_view kDelegatedPrefix = "delegated:";
        if (redact && part.key.starts_with(kDelegatedPrefix))
            return "Delegated Administrator, role " + part.key.substr(kDelegatedPrefix.size());
        return part.subject;
    }

    // Escapes the cells but not `cellTag` and `rowClass`, which go into the markup as they are and
    // must be fixed words of the code. Callers pass plain text: a cell escaped beforehand would
    // show its entities.
    void Row(const std::vector<std::string>& cells, const char* cellTag = "td",
             const char* rowClass = nullptr) {
        out += rowClass != nullptr ? std::string("<tr class=\"") + rowClass + "\">" : "<tr>";
        for (const std::string& cell : cells)
            out += std::string("<") + cellTag + ">" + Html(cell) + "</" + cellTag + ">";
        out += "</tr>\n";
    }

    // Puts "New" in front of the part's own titles, so each row below this header starts with the
    // marker, then the status, then the cells.
    std::vector<std::string> Header(const ReportPart& part) const {
        std::vector<std::string> header{"New"};
        header.insert(header.end(), part.titles.begin(), part.titles.end());
        return header;
    }

    // Serves both lists of a part: all its error rows, or with `onlyFresh` just the new ones,
    // which therefore appear twice on the page. An empty selection would still print a header, so
    // Write calls this only when the matching count is not zero.
    void ErrorTable(const ReportPart& part, bool onlyFresh) {
        out += "<table>\n<thead>";
        Row(Header(part), "th");
        out += "</thead>\n<tbody>\n";
        for (const ReportError& error : part.errorRows) {
            if (onlyFresh && !error.fresh) continue;
            std::vector<std::string> cells{error.fresh ? texts::kNewMarker : "", error.status};
            for (std::size_t i = 1; i < part.titles.size(); ++i)
                cells.push_back(Cell(part.titles[i], i - 1 < error.cells.size() ? error.cells[i - 1] : ""));
            // The status is asked before the freshness: an accepted or excluded row keeps its grey
            // class even when it is new, and only the marker in its first cell then says so.
            Row(cells, "td",
                error.status == texts::kAcceptedStatus   ? "accepted"
                : error.status == texts::kExcludedStatus ? "excluded"
                : error.fresh                            ? "error new"
                                                         : "error");
        }
        out += "</tbody>\n</table>\n";
    }

    // Has no "New" column, unlike ErrorTable, so the part's titles serve as the header unchanged.
    // The rows are stored findings, whose number of cells may differ from today's titles; cells
    // that are lacking show empty.
    void FixedTable(const ReportPart& part) {
        out += "<table>\n<thead>";
        Row(part.titles, "th");
        out += "</thead>\n<tbody>\n";
        for (const StoredFinding& fixed : part.fixed) {
            std::vector<std::string> cells{fixed.status};
            // Cells from the history that do not fit the titles (a name split
            // by an earlier Kestrane's codec) cannot be told apart: a
            // redacted report shows none of them.
            const bool fits = fixed.cells.size() + 1 == part.titles.size();
            // Starts at 1 because the status already fills the first column. In a redacted page a
            // row that does not fit is hidden in every column but that one, since a title no
            // longer tells which of its cells is a name.
            for (std::size_t i = 1; i < part.titles.size(); ++i) {
                const std::string cell = i - 1 < fixed.cells.size() ? fixed.cells[i - 1] : "";
                cells.push_back(redact && !fits ? std::string(kRedacted) : Cell(part.titles[i], cell));
            }
            Row(cells);
        }
        out += "</tbody>\n</table>\n";
    }

    // The errors the check's configuration leaves out, with why, as the
    // accepted findings are listed.
    void ExcludedTable() {
        // The heading is written even when nothing is excluded, so a reader can tell "none" from a
        // section left out. The rows are gathered from the errors of all parts, as the report
        // keeps no list of exclusions of its own.
        out += "<h2>Excluded findings</h2>\n";
        if (report.Excluded() == 0) {
            out += "<p>None.</p>\n";
            return;
        }
        out += "<table>\n<thead>";
        Row({"Analysis", "ObjectID", "Type", "Reason"}, "th");
        out += "</thead>\n<tbody>\n";
        for (const ReportPart& part : report.parts) {
            for (const ReportError& error : part.errorRows) {
                if (error.status != texts::kExcludedStatus) continue;
                Row({part.key, error.objectId, error.type, redact ? std::string(kRedacted) : error.reason});
            }
        }
        out += "</tbody>\n</table>\n";
    }

    // Puts the page together from top to bottom: the facts of the run, the summary with one row
    // for each part, the details of each part, then the accepted and excluded findings and the
    // repair script.
    std::string Write() {
        out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
        out += Html("Kestrane health check: " + report.database);
        out += "</title>\n<style>";
        out += kStyle;
        out += "</style>\n</head>\n<body>\n<h1>Kestrane health check</h1>\n<table>\n<tbody>\n";
        Row({"Server", redact ? std::string(kRedacted) : report.server}, "td");
        Row({"Database", report.database});
        Row({"Time", IsoLocalTime(report.startedAt)});
        Row({"Program", "kestrane " + report.version});
        Row({"Duration", Number(report.seconds) + " s"});
        Row({"Result", EndName(report.end)});
        out += "</tbody>\n</table>\n<h2>Summary</h2>\n<table>\n<thead>";
        Row({"Analysis", "Checked", "Errors", "New", "Accepted", "Excluded", "Fixed", "Since"}, "th");
        out += "</thead>\n<tbody>\n";
        for (const ReportPart& part : report.parts) {
            Row({Heading(part), texts::Grouped(part.checked), texts::Grouped(part.errors),
                 texts::Grouped(part.fresh), texts::Grouped(part.accepted), texts::Grouped(part.excluded),
                 texts::Grouped(static_cast<long long>(part.fixed.size())),
                 part.previousTime ? IsoLocalTime(*part.previousTime) : "no earlier run"});
        }
        out += "</tbody>\n</table>\n";
        for (const ReportPart& part : report.parts) {
            out += "<h2>" + Html(Heading(part)) + "</h2>\n";
            // A part whose statements were refused has rows, but some of them are undecided, so it
            // gets a sentence of its own with the number of refusals; the other incomplete ends
            // are only named.
            if (part.end == analyses::RunEnd::StatementsFailed) {
                out += "<p>UNKNOWN: the server refused " + Html(texts::Grouped(part.failures.Total())) +
                       " statements of this analysis; the rows that depended on them show Error.</p>\n";
            } else if (part.end != analyses::RunEnd::Complete) {
                out +=
                    "<p>The analysis did not run to its end (" + std::string(EndName(part.end)) + ").</p>\n";
            }
            // Asked apart from the way the part ended: whenever reasons were recorded they are
            // listed, so none is lost behind a different end.
            if (!part.failures.Empty()) {
                out += "<ul>\n";
                for (const db::StatementFailure& failure : part.failures.Reasons())
                    out += "<li>" + Html(texts::StatementFailureReason(failure)) + "</li>\n";
                out += "</ul>\n";
            }
            if (part.errorRows.empty()) {
                out += "<p>No errors.</p>\n";
            } else {
                ErrorTable(part, false);
            }
            // Used in both headings below, so without a previous run they read "New since no
            // earlier run" and "Fixed since no earlier run".
            const std::string since = part.previousTime ? IsoLocalTime(*part.previousTime) : "no earlier run";
            out += "<h3>New since " + Html(since) + "</h3>\n";
            if (part.fresh == 0) {
                out += "<p>None.</p>\n";
            } else {
                ErrorTable(part, true);
            }
            out += "<h3>Fixed since " + Html(since) + "</h3>\n";
            if (part.fixed.empty()) {
                out += "<p>None.</p>\n";
            } else {
                FixedTable(part);
            }
        }
        out += "<h2>Accepted findings</h2>\n";
        if (report.accepted.empty()) {
            out += "<p>None.</p>\n";
        } else {
            out += "<table>\n<thead>";
            Row({"Analysis", "ObjectID", "Type", "Accepted", "Reason"}, "th");
            out += "</thead>\n<tbody>\n";
            for (const AcceptedFinding& accepted : report.accepted) {
                Row({accepted.analysis, accepted.objectId, accepted.type, IsoLocalTime(accepted.time),
                     redact ? std::string(kRedacted) : accepted.reason});
            }
            out += "</tbody>\n</table>\n";
        }
        ExcludedTable();
        out += "<h2>Repair script</h2>\n";
        out += report.script.empty() ? "<p>Nothing to repair.</p>\n"
                                     : "<pre>" + Html(report.script) + "</pre>\n";
        out += "</body>\n</html>\n";
        // `out` is a member and not a local variable, so without std::move the whole page would be
        // copied.
        return std::move(out);
    }
};

// ---- Monitoring ------------------------------------------------------------------

// A metric or perfdata name part: letters, digits and underscores.
std::string MetricName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // "categories-protocols" becomes "categories_protocols". Different names may become equal
        // this way, and WriteCheckNagios would then add their counts together.
        name += plain ? c : '_';
    }
    return name;
}

// Every delegated role counts as one analysis: a role's ID is an object ID.
std::string MetricAnalysis(const std::string& key) {
    // "delegated:17" and "delegated:18" both give "delegated", so the set of metric names does not
    // grow with the roles of a database.
    return key.starts_with("delegated:") ? std::string("delegated") : key;
}

// Escapes the backslash, the double quote and the newline, the three characters that Prometheus'
// text format wants escaped in a label value. Any other byte of the UTF-8 text passes unchanged.
std::string LabelValue(std::string_view text) {
    std::string out;
    for (const char c : ToUtf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Only 1 takes the singular, so zero reads "0 errors".
std::string Plural(long long count, const char* one, const char* many) {
    return texts::Grouped(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Writes one summary line for each part first, then a table for each part that has error rows,
// with an empty line before it. Every table repeats its header, because the titles differ from
// analysis to analysis. The end of a part is shown in brackets only when it is not complete, so a
// line without brackets stands for a part that ran to its end.
std::string WriteCheckText(const CheckReport& report) {
    std::string out;
    for (const ReportPart& part : report.parts) {
        out += texts::CheckSummaryLine(part.key, part.checked, part.errors, part.fresh, part.accepted,
                                       part.excluded);
        if (part.end != analyses::RunEnd::Complete) out += std::string(" [") + EndName(part.end) + "]";
        out += '\n';
    }
    for (const ReportPart& part : report.parts) {
        if (part.errorRows.empty()) continue;
        out += '\n';
        std::vector<std::string> header{"Analysis", "New"};
        header.insert(header.end(), part.titles.begin(), part.titles.end());
        AppendTsvLine(out, header);
        for (const ReportError& error : part.errorRows) {
            std::vector<std::string> fields{part.key, error.fresh ? texts::kNewMarker : "", error.status};
            fields.insert(fields.end(), error.cells.begin(), error.cells.end());
            AppendTsvLine(out, fields);
        }
    }
    return out;
}

// Written by hand, without a JSON library: every text must go through Json, which adds the quotes,
// while numbers, true, false and null are appended bare. The commas and brackets have to be kept
// in balance by whoever adds a field.
std::string WriteCheckJson(const CheckReport& report) {
    std::string out = "{\n  \"schema\": 1,\n";
    out += "  \"program\": \"kestrane-cli\",\n  \"version\": " + Json(report.version) + ",\n";
    out += "  \"server\": " + Json(report.server) + ",\n  \"database\": " + Json(report.database) + ",\n";
    out += "  \"time\": " + Json(IsoLocalTime(report.startedAt)) + ",\n";
    out += "  \"seconds\": " + Number(report.seconds) + ",\n";
    out += "  \"end\": " + Json(EndName(report.end)) + ",\n";
    out += "  \"totals\": {\"errors\": " + std::to_string(report.Errors()) +
           ", \"new\": " + std::to_string(report.Fresh()) +
           ", \"accepted\": " + std::to_string(report.Accepted()) +
           ", \"excluded\": " + std::to_string(report.Excluded()) +
           ", \"fixed\": " + std::to_string(report.Fixed()) + "},\n";
    out += "  \"analyses\": [";
    for (std::size_t p = 0; p < report.parts.size(); ++p) {
        const ReportPart& part = report.parts[p];
        // The comma goes before each element but the first, so neither an empty list nor the last
        // element leaves one too many. The lists below do the same.
        out += p == 0 ? "\n" : ",\n";
        out += "    {\"analysis\": " + Json(part.key) + ", \"subject\": " + Json(part.subject) +
               ", \"end\": " + Json(EndName(part.end)) + ",\n";
        out += "     \"checked\": " + std::to_string(part.checked) +
               ", \"errors\": " + std::to_string(part.errors) + ", \"new\": " + std::to_string(part.fresh) +
               ", \"accepted\": " + std::to_string(part.accepted) +
               ", \"excluded\": " + std::to_string(part.excluded) +
               ", \"fixed\": " + std::to_string(part.fixed.size()) + ",\n";
        // null and not an empty string, so that a reader can tell a first run from a time.
        out +=
            "     \"previousRun\": " + (part.previousTime ? Json(IsoLocalTime(*part.previousTime)) : "null") +
            ",\n";
        out += "     \"failures\": [";
        for (std::size_t i = 0; i < part.failures.Reasons().size(); ++i) {
            const db::StatementFailure& failure = part.failures.Reasons()[i];
            out += (i == 0 ? "" : ", ") + std::string("{\"sqlState\": ") + Json(failure.sqlState) +
                   ", \"message\": " + Json(failure.message) +
                   ", \"statements\": " + std::to_string(failure.count) + "}";
        }
        out += "],\n";
        out += "     \"columns\": [";
        for (std::size_t i = 0; i < part.titles.size(); ++i)
            out += (i == 0 ? "" : ", ") + Json(part.titles[i]);
        out += "],\n     \"errorRows\": [";
        for (std::size_t i = 0; i < part.errorRows.size(); ++i) {
            const ReportError& error = part.errorRows[i];
            out += i == 0 ? "\n" : ",\n";
            // The status and the "new" flag are separate fields because an accepted or excluded
            // error may be new as well. The reason is null where the error has none.
            out += "       {\"status\": " + Json(error.status) +
                   ", \"new\": " + (error.fresh ? "true" : "false") +
                   ", \"objectId\": " + Json(error.objectId) + ", \"type\": " + Json(error.type) +
                   ", \"fingerprint\": " + Json(error.fingerprint) +
                   ", \"reason\": " + (error.reason.empty() ? "null" : Json(error.reason)) +
                   ", \"cells\": " + JsonCells(part.titles, error.cells) + "}";
        }
        out += "],\n     \"fixedRows\": [";
        for (std::size_t i = 0; i < part.fixed.size(); ++i) {
            const StoredFinding& fixed = part.fixed[i];
            out += i == 0 ? "\n" : ",\n";
            out += "       {\"status\": " + Json(fixed.status) + ", \"objectId\": " + Json(fixed.objectId) +
                   ", \"type\": " + Json(fixed.type) + ", \"fingerprint\": " + Json(fixed.fingerprint) +
                   ", \"cells\": " + JsonCells(part.titles, fixed.cells) + "}";
        }
        out += "]}";
    }
    out += "\n  ],\n  \"accepted\": [";
    for (std::size_t i = 0; i < report.accepted.size(); ++i) {
        const AcceptedFinding& accepted = report.accepted[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"analysis\": " + Json(accepted.analysis) +
               ", \"objectId\": " + Json(accepted.objectId) + ", \"type\": " + Json(accepted.type) +
               ", \"reason\": " + Json(accepted.reason) + ", \"time\": " + Json(IsoLocalTime(accepted.time)) +
               "}";
    }
    out += "\n  ],\n  \"script\": " + Json(report.script) + "\n}\n";
    return out;
}

// The writer refers to `report` only during this call; the empty braces give it an empty page to
// start with.
std::string WriteCheckHtml(const CheckReport& report, bool redact) {
    HtmlWriter writer{report, redact, {}};
    return writer.Write();
}

namespace {

// ": <analysis>: <reason>; ...": why the parts of a check could not read
// everything, every distinct reason once.
std::string FailureSummary(const CheckReport& report) {
    // The first reason brings the colon, each later one a semicolon: ": clients: A; filters: B".
    // With no reasons the result is empty, and the caller's sentence stands without a dangling
    // colon.
    std::string text;
    for (const ReportPart& part : report.parts) {
        for (const db::StatementFailure& failure : part.failures.Reasons())
            text += (text.empty() ? ": " : "; ") + part.key + ": " + texts::StatementFailureReason(failure);
    }
    return text;
}

}  // namespace

// Gives the UNKNOWN result for a check that has no verdict, with the reason in place of counts and
// without perfdata.
NagiosResult NagiosCannotRun(const std::string& why) {
    std::string line = "KESTRANE UNKNOWN: " + why;
    for (char& c : line) {
        // Nagios takes the text after a pipe as perfdata and the first line as the status, so a
        // message of the server that holds a pipe or a line break would be cut or misread. Each
        // such character becomes a blank.
        if (c == '\n' || c == '\r' || c == '|') c = ' ';
    }
    return {kNagiosUnknown, line};
}

namespace {

// ";W;C": the thresholds of a perfdata value, empty where not given.
std::string PerfThresholds(const CheckThresholds& thresholds) {
    // A threshold that is not given leaves its place empty but keeps its semicolon: a warning of 5
    // alone gives ";5;", a critical of 20 alone ";;20".
    const auto text = [](const std::optional<long long>& value) {
        return value ? std::to_string(*value) : std::string();
    };
    return ";" + text(thresholds.warning) + ";" + text(thresholds.critical);
}

}  // namespace

// Looks at how the check ended before any count: a check that did not run to its end is UNKNOWN,
// since a low count from half a check would look like good news. Only a complete one is judged by
// its errors, by the thresholds when at least one is given and by `level` alone otherwise.
NagiosResult WriteCheckNagios(const CheckReport& report, FailLevel level, const CheckThresholds& thresholds) {
    switch (report.end) {
        case analyses::RunEnd::Cancelled:
            return NagiosCannotRun("incomplete: the check was cancelled");
        case analyses::RunEnd::ConnectionLost:
            return NagiosCannotRun("incomplete: the connection to the database was lost");
        case analyses::RunEnd::ListFailed:
            return NagiosCannotRun("incomplete: an analysis could not read its objects" +
                                   FailureSummary(report));
        case analyses::RunEnd::StatementsFailed:
            return NagiosCannotRun("incomplete: the server refused statements" + FailureSummary(report));
        case analyses::RunEnd::Complete:
            break;
    }
    NagiosResult result;
    const long long unaccepted = report.Unaccepted();
    const long long fresh = report.Fresh();
    const long long accepted = report.Accepted();
    const long long excluded = report.Excluded();
    // The one number the state is decided by; `level` chooses which errors go into it.
    const long long failing = FailingErrors(report, level);
    const bool thresholded = thresholds.warning || thresholds.critical;
    const char* state = "OK";
    result.status = 0;
    // Given thresholds replace the rule below altogether, so accepted errors alone then give no
    // warning. With a warning of 5 and a critical of 20, 5 errors are OK, 6 are a WARNING and 21
    // are CRITICAL. The critical threshold is tried first, because a count above both must get the
    // graver state.
    if (thresholded) {
        // Above a threshold, as a plugin's range "N" means 0 to N.
        if (thresholds.critical && failing > *thresholds.critical) {
            state = "CRITICAL";
            result.status = 2;
        } else if (thresholds.warning && failing > *thresholds.warning) {
            state = "WARNING";
            result.status = 1;
        }
    } else if (failing > 0) {
        // Without thresholds a single error that counts at this level is enough.
        state = "CRITICAL";
        result.status = 2;
    } else if (unaccepted > 0 || accepted > 0) {
        // Nothing fails at the chosen level, yet errors remain: those that `level` does not count,
        // or accepted ones. They keep the state from reading OK. Excluded errors are not asked
        // about here and leave it OK.
        state = "WARNING";
        result.status = 1;
    }
    // The headline counts what the perfdata counts: the errors neither
    // accepted nor excluded; those are named beside them.
    result.line = std::string("KESTRANE ") + state + ": " + Plural(unaccepted, "error", "errors") + " (" +
                  texts::Grouped(fresh) + " new" +
                  (accepted > 0 ? ", " + texts::Grouped(accepted) + " accepted" : "") +
                  (excluded > 0 ? ", " + texts::Grouped(excluded) + " excluded" : "") + ") |";
    // The count the thresholds judge carries them: the unaccepted errors, or the new ones.
    if (thresholded && level == FailLevel::Errors)
        result.line += " errors=" + std::to_string(unaccepted) + PerfThresholds(thresholds) + ";0";
    // Filled completely before anything is printed, so that parts sharing a name give one sum. The
    // map sorts by name, which is why the next loop walks the parts again to print in the order of
    // the report.
    std::map<std::string, long long> errors;
    for (const ReportPart& part : report.parts)
        errors[MetricName(MetricAnalysis(part.key))] += part.Unaccepted();
    for (const ReportPart& part : report.parts) {
        const std::string name = MetricName(MetricAnalysis(part.key));
        const auto it = errors.find(name);
        if (it == errors.end()) continue;
        result.line += " " + name + "_errors=" + std::to_string(it->second) + ";;0";
        // Removing a printed name keeps it from coming a second time. Two roles with 2 and 3
        // errors add up to 5 under "delegated"; the first part prints delegated_errors=5, and the
        // second finds no entry and is passed over.
        errors.erase(it);
    }
    const std::string freshThresholds =
        thresholded && level == FailLevel::New ? PerfThresholds(thresholds) + ";0" : std::string(";;0");
    result.line += " new_errors=" + std::to_string(fresh) + freshThresholds +
                   " accepted=" + std::to_string(accepted) +
                   (excluded > 0 ? " excluded=" + std::to_string(excluded) : std::string()) +
                   " duration=" + Number(report.seconds) + "s";
    return result;
}

std::string WriteCheckPrometheus(const CheckReport& report) {
    // Escaped once here, because every sample below carries the same database label.
    const std::string database = "database=\"" + LabelValue(report.database) + "\"";
    struct Counts {
        long long error = 0;
        long long accepted = 0;
        long long excluded = 0;
        long long ok = 0;
        long long fresh = 0;
    };
    // A vector searched from the front and not a map, so that the analyses keep the order of the
    // report; there are few enough names for the search not to matter.
    std::vector<std::pair<std::string, Counts>> analyses;
    for (const ReportPart& part : report.parts) {
        const std::string name = MetricAnalysis(part.key);
        auto it = analyses.begin();
        while (it != analyses.end() && it->first != name) ++it;
        // insert may move the vector's elements, so `it` is taken from its result and not from the
        // search before it.
        if (it == analyses.end()) it = analyses.insert(analyses.end(), {name, Counts{}});
        // Adds and does not assign, since several delegated roles share one entry. The error count
        // leaves out what is accepted or excluded, so no row is counted under two statuses.
        it->second.error += part.Unaccepted();
        it->second.accepted += part.accepted;
        it->second.excluded += part.excluded;
        it->second.ok += part.ok;
        it->second.fresh += part.fresh;
    }
    std::string out;
    out += "# HELP kestrane_findings Rows of the last health check by analysis and status.\n";
    out += "# TYPE kestrane_findings gauge\n";
    // All four statuses are written even when their count is 0: a series that disappeared at zero
    // would look to Prometheus like missing data and not like a fall to none.
    for (const auto& [name, counts] : analyses) {
        const std::string labels = "{" + database + ",analysis=\"" + LabelValue(name) + "\",status=\"";
        out += "kestrane_findings" + labels + "error\"} " + std::to_string(counts.error) + "\n";
        out += "kestrane_findings" + labels + "accepted\"} " + std::to_string(counts.accepted) + "\n";
        out += "kestrane_findings" + labels + "excluded\"} " + std::to_string(counts.excluded) + "\n";
        out += "kestrane_findings" + labels + "ok\"} " + std::to_string(counts.ok) + "\n";
    }
    out += "# HELP kestrane_findings_new Errors new since the previous check, by analysis.\n";
    out += "# TYPE kestrane_findings_new gauge\n";
    // A second loop over the same analyses, because the text format wants all samples of one
    // metric together under its HELP and TYPE lines.
    for (const auto& [name, counts] : analyses) {
        out += "kestrane_findings_new{" + database + ",analysis=\"" + LabelValue(name) + "\"} " +
               std::to_string(counts.fresh) + "\n";
    }
    out += "# HELP kestrane_check_duration_seconds How long the last health check took.\n";
    out += "# TYPE kestrane_check_duration_seconds gauge\n";
    out += "kestrane_check_duration_seconds{" + database + "} " + Number(report.seconds) + "\n";
    out +=
        "# HELP kestrane_last_check_success_timestamp_seconds When the last health check that ran to its end "
        "started.\n";
    out += "# TYPE kestrane_last_check_success_timestamp_seconds gauge\n";
    out += "kestrane_last_check_success_timestamp_seconds{" + database + "} " +
           std::to_string(report.startedAt) + "\n";
    return out;
}

}  // namespace kestrane
