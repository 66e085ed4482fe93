// The list writers (CSV, JSON, tab-separated) read back by independent
// readers, and the order a header click sorts the shown rows in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/ReportSort.h"
#include "services/ListExport.h"
#include "tests/support/Readers.h"

namespace kestrane::testing {
namespace {

using testsupport::Record;

// A list of the given columns whose rows, top to bottom, are `rows`.
CReportList MakeList(const std::vector<std::string>& titles, const std::vector<Record>& rows) {
    CReportList list;
    for (const auto& title : titles) list.AddColumn(title, 10);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) list.InsertTop({*row, -1});
    return list;
}

// Cells that need every rule of the formats.
const std::vector<Record> kAwkwardRows = {
    {"Error", "a,b", "say \"hi\""},     {"Ok", "two\r\nlines", "lf\nonly"}, {"Ok", "", "  spaced  "},
    {"--", "tab\there", "back\\slash"}, {"Ok", "caf\xc3\xa9", "\x7f end"},
};

TEST(ListExport, CsvIsRfc4180WithCrLfAndReadsBackToTheSameCells) {
    const CReportList list = MakeList({"Status", "Name, first", "Comment"}, kAwkwardRows);
    const std::string csv = WriteListCsv(list, ListOrder(list));
    // Header and records end with CR LF; only fields that need quotes have them.
    EXPECT_TRUE(csv.starts_with("Status,\"Name, first\",Comment\r\nError,\"a,b\",\"say \"\"hi\"\"\"\r\n"))
        << csv;
    EXPECT_NE(csv.find("\r\nOk,,  spaced  \r\n"), std::string::npos) << csv;
    EXPECT_TRUE(csv.ends_with("\r\n"));

    std::vector<Record> records;
    std::string error;
    ASSERT_TRUE(testsupport::ReadCsv(csv, records, error)) << error;
    std::vector<Record> expected = {{"Status", "Name, first", "Comment"}};
    expected.insert(expected.end(), kAwkwardRows.begin(), kAwkwardRows.end());
    EXPECT_EQ(records, expected);
}

// A long list goes out in pieces of about 64 KiB that end at row ends and
// together read back to every row, in every format.
TEST(ListExport, LongListIsHandedOnInPiecesThatReadBackToEveryRow) {
    std::vector<Record> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back({i % 3 == 0 ? "Error" : "Ok", std::to_string(i), "x\ty"});
    const CReportList list = MakeList({"Status", "ID", "Name"}, rows);
    std::vector<Record> withTitles = {{"Status", "ID", "Name"}};
    withTitles.insert(withTitles.end(), rows.begin(), rows.end());
    for (const ListFormat format : {ListFormat::Tsv, ListFormat::Csv, ListFormat::Json}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::string> pieces;
        WriteList(format, list, ListOrder(list), {},
                  [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
        ASSERT_GT(pieces.size(), 2u);
        std::string joined;
        for (const std::string& piece : pieces) {
            EXPECT_LT(piece.size(), 64u * 1024 + 100);
            joined += piece;
        }
        const char rowEnd = format == ListFormat::Json ? '}' : '\n';
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_TRUE(pieces[i].ends_with(rowEnd)) << i;
        switch (format) {
            case ListFormat::Tsv:
                EXPECT_EQ(testsupport::ReadTsv(joined), withTitles);
                break;
            case ListFormat::Csv: {
                std::vector<Record> records;
                std::string error;
                ASSERT_TRUE(testsupport::ReadCsv(joined, records, error)) << error;
                EXPECT_EQ(records, withTitles);
                break;
            }
            case ListFormat::Json: {
                const nlohmann::json json = testsupport::ReadJson(joined);
                ASSERT_EQ(json["rows"].size(), rows.size());
                EXPECT_EQ(json["counts"]["errors"], 6667);
                EXPECT_EQ(json["rows"][19999],
                          (nlohmann::json{{"Status", "Ok"}, {"ID", "19999"}, {"Name", "x\ty"}}));
                break;
            }
        }
    }
}

TEST(ListExport, RowsAreWrittenInTheOrderGiven) {
    const CReportList list = MakeList({"Status", "ID"}, {{"Ok", "1"}, {"Error", "2"}, {"Ok", "3"}});
    EXPECT_EQ(WriteListCsv(list, {2, 0}), "Status,ID\r\nOk,3\r\nOk,1\r\n");
    EXPECT_EQ(WriteListTsv(list, {1}), "Status\tID\nError\t2\n");
    const ListCounts counts = CountRows(list, {1, 2});
    EXPECT_EQ(counts.rows, 2);
    EXPECT_EQ(counts.errors, 1);
    EXPECT_EQ(list.ErrorRowCount(), 1);
    // A list without columns writes nothing.
    CReportList empty;
    EXPECT_EQ(WriteListCsv(empty, {}), "");
    EXPECT_EQ(WriteListTsv(empty, {}), "");
}

TEST(ListExport, JsonCarriesTheListsFactsAndRowsKeyedByTitle) {
    CReportList list = MakeList({"Status", "Name", "Status"}, kAwkwardRows);
    // A control character other than the common ones.
    list.InsertTop({{"Ok", std::string("bell\x07"), "x"}, -1});
    const ListExportInfo info{"Category and Protocol filters", "vxpolicy", "2024-05-01T14:03:09+02:00"};
    const std::string text = WriteListJson(list, ListOrder(list), info);
    const nlohmann::json json = testsupport::ReadJson(text);
    ASSERT_FALSE(json.is_discarded()) << text;
    EXPECT_EQ(json["analysis"], "Category and Protocol filters");
    EXPECT_EQ(json["database"], "vxpolicy");
    EXPECT_EQ(json["time"], "2024-05-01T14:03:09+02:00");
    EXPECT_EQ(json["counts"]["rows"], 6);
    EXPECT_EQ(json["counts"]["errors"], 1);
    EXPECT_EQ(json["columns"], nlohmann::json::array({"Status", "Name", "Status"}));
    ASSERT_EQ(json["rows"].size(), 6u);
    // A repeated title is numbered.
    EXPECT_EQ(json["rows"][0], (nlohmann::json{{"Status", "Ok"}, {"Name", "bell\x07"}, {"Status (2)", "x"}}));
    for (std::size_t r = 0; r < kAwkwardRows.size(); ++r) {
        const nlohmann::json& row = json["rows"][r + 1];
        EXPECT_EQ(row["Status"], kAwkwardRows[r][0]);
        EXPECT_EQ(row["Name"], kAwkwardRows[r][1]);
        EXPECT_EQ(row["Status (2)"], kAwkwardRows[r][2]);
    }

    // No rows: an empty array, still a document.
    const CReportList headings = MakeList({"Status"}, {});
    const nlohmann::json none = testsupport::ReadJson(WriteListJson(headings, {}, info));
    ASSERT_FALSE(none.is_discarded());
    EXPECT_TRUE(none["rows"].is_array());
    EXPECT_TRUE(none["rows"].empty());
    EXPECT_EQ(none["counts"]["rows"], 0);
}

TEST(ListExport, TextThatIsNotUtf8IsReadAsLatin1) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII", "plain", "plain"},
        {"valid two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"Latin-1 e acute", "caf\xe9", "caf\xc3\xa9"},
        {"lone continuation byte", "\x80", "\xc2\x80"},
        {"overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"cut short at the end", "ab\xe2\x82", "ab\xc3\xa2\xc2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8(c.in), c.out);
        // Both readers take what the writers make of it.
        const CReportList list = MakeList({"Status", "Name"}, {{"Ok", c.in}});
        std::vector<Record> records;
        std::string error;
        ASSERT_TRUE(testsupport::ReadCsv(WriteListCsv(list, ListOrder(list)), records, error)) << error;
        EXPECT_EQ(records.at(1).at(1), c.out);
        const nlohmann::json json = testsupport::ReadJson(WriteListJson(list, ListOrder(list), {}));
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["rows"][0]["Name"].get<std::string>(), c.out);
    }
}

TEST(ListExport, FormatNamesAndTheTimeInIso8601) {
    EXPECT_EQ(ParseListFormat("tsv"), ListFormat::Tsv);
    EXPECT_EQ(ParseListFormat("csv"), ListFormat::Csv);
    EXPECT_EQ(ParseListFormat("json"), ListFormat::Json);
    EXPECT_EQ(ParseListFormat("JSON"), std::nullopt);
    EXPECT_EQ(ParseListFormat(""), std::nullopt);

    const char* saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "CET-1", 1);  // one hour east of UTC, no daylight saving
    tzset();
    EXPECT_EQ(IsoLocalTime(0), "1970-01-01T01:00:00+01:00");
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(1714565589), "2024-05-01T12:13:09+00:00");
    if (saved != nullptr) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(ReportSort, NumbersAsNumbersErrorFirstAndTextsInNaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool status;
        int expected;  // the sign of CompareForSort(a, b)
    };
    const Case cases[] = {
        {"9", "10", false, -1},    // numbers by value, not by text
        {"-3", "-2", false, -1},   // with their sign
        {"0.5", "1", false, -1},   // and fractions
        {"7", "007", false, 1},    // equal values: by text, so the order is total
        {"42", "a", false, -1},    // numbers before texts
        {"5", "", false, -1},      // an empty cell is text
        {"a2", "a10", false, -1},  // digits in a text by their value
        {"10.7.9.0/24", "10.7.10.0/24", false, -1},
        {"Alpha", "beta", false, -1},   // letters without case
        {"Alpha", "alpha", false, -1},  // equal without case: by byte
        {"1 + 16", "16", false, 1},     // a figure with a sum is a text: after the numbers
        {"+5", "4", false, 1},          // a sign other than minus makes a text
        {"Error", "Ok", true, -1},      // "Error" first in the status column
        {"Ok", "Error", true, 1},
        {"Error", "Abc", true, -1},
        {"Error", "Abc", false, 1},  // only in the status column
        {"--", "", true, 1},
        {"Missed", "Ok", true, -1},
        {"Ok", "Ok", true, 0},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(CompareForSort(c.a, c.b, c.status)), c.expected);
        EXPECT_EQ(sign(CompareForSort(c.b, c.a, c.status)), -c.expected);
    }
}

}  // namespace
}  // namespace kestrane::testing
