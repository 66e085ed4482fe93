// The counts beside the result list and Export Findings..., after a real
// analysis on a database of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "WindowFixture.h"
#include "analyses/Explanation.h"
#include "app/Resource.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Readers.h"
#include "tests/support/TestDb.h"

namespace kestrane::testing {
namespace {

using testsupport::Record;

// Two clients of role 10 under rule 30 of policy 20.
constexpr const char* kClients = R"sql(
select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'alice'), kx.client_network(200, 10, 30, 'lab, "north"');
select kx.sync_references();
)sql";

class ListFindings : public WindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Ok());
        ASSERT_TRUE(m_db.Exec(kClients));
        AttachTo(m_db.Name());
    }
    void Clients() { Dlg().OnCommand(cmd::kClients); }
    // The result list as the tab-separated output shows it: titles, then rows.
    std::vector<Record> Shown(const std::vector<int>& order) {
        return testsupport::ReadTsv(WriteListTsv(Dlg().ResultList(), order));
    }

    testsupport::TestDb m_db;
};

TEST_F(ListFindings, CountsFollowEachAnalysisAndSayWhenNoErrorIsFound) {
    EXPECT_EQ(m_view.listCounts, "");  // no list yet
    Clients();
    EXPECT_EQ(m_view.listCounts, "2 rows. No errors found");
    EXPECT_EQ(Dlg().ListCountsText(), m_view.listCounts);

    // The directory lost its reference to its role.
    ASSERT_TRUE(m_db.Exec("delete from \"References\" where \"Src\" = 100 and \"Dst\" = 10"));
    Clients();
    EXPECT_EQ(m_view.listCounts, "2 rows, 1 errors");

    // Error entries only on the sound database: an empty list that says so.
    ASSERT_TRUE(m_db.Exec("select kx.sync_references()"));
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    ASSERT_EQ(Dlg().ResultList().RowCount(), 0);
    EXPECT_EQ(m_view.listCounts, "0 rows. No errors found");

    // A run that did not complete found no errors, but did not look everywhere.
    Dlg().OnCommand(cmd::kAllEntries);
    (void)Dlg().FinishAnalysis(analyses::RunEnd::Cancelled, "Clients");
    EXPECT_EQ(m_view.listCounts, "2 rows, 0 errors");

    // Disconnect empties the list: no counts.
    Dlg().OnCommand(cmd::kDisconnect);
    EXPECT_EQ(m_view.listCounts, "");
}

TEST_F(ListFindings, ExportWritesTheRowsAsShownToCsvOrJsonAndLogs) {
    ASSERT_TRUE(m_db.Exec("delete from \"References\" where \"Src\" = 100 and \"Dst\" = 10"));
    Clients();
    ASSERT_EQ(Dlg().ResultList().RowCount(), 2);
    // The view shows the list reversed (sorted by a column, say).
    m_view.shownResultRows = {1, 0};
    const std::string csvPath = (Dir() / "found").string();
    const std::string jsonPath = (Dir() / "found.JSON").string();
    m_view.saveFileAnswers = {csvPath, jsonPath};
    Dlg().OnCommand(cmd::kExportFindings);
    Dlg().OnCommand(cmd::kExportFindings);

    ASSERT_EQ(m_view.fileDialogsShown.size(), 2u);
    const FileDialogOptions& options = m_view.fileDialogsShown[0];
    EXPECT_EQ(options.filters, (std::vector<std::pair<std::string, std::string>>{
                                   {"CSV Files (*.csv)", "*.csv"}, {"JSON Files (*.json)", "*.json"}}));
    EXPECT_EQ(options.defaultExtension, "csv");
    EXPECT_TRUE(options.confirmOverwrite);

    // CSV: the same cells as the list, in the order shown, and nothing else.
    std::vector<Record> records;
    std::string error;
    ASSERT_TRUE(testsupport::ReadCsv(ReadBytes(Dir() / "found.csv"), records, error)) << error;
    EXPECT_EQ(records, Shown({1, 0}));
    EXPECT_EQ(records.at(1).at(3), "alice");
    EXPECT_EQ(records.at(2).at(3), "lab, \"north\"");

    // JSON: the analysis, the database, the time, the counts and the rows.
    const nlohmann::json json = testsupport::ReadJson(ReadBytes(jsonPath));
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["analysis"], "Clients");
    EXPECT_EQ(json["database"], m_db.Name());
    EXPECT_TRUE(std::regex_match(json["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << json["time"];
    EXPECT_EQ(json["counts"], (nlohmann::json{{"rows", 2}, {"errors", 1}}));
    EXPECT_EQ(json["columns"], (nlohmann::json{"Status", "ObjectID", "Type", "Name"}));
    ASSERT_EQ(json["rows"].size(), 2u);
    // The "Error" row carries its explanation, as kestrane-cli's JSON list
    // does: the reference it lacks.
    nlohmann::json errorRow = json["rows"][0];
    ASSERT_TRUE(errorRow.contains("Explanation")) << errorRow;
    const nlohmann::json explanation = errorRow["Explanation"];
    EXPECT_EQ(explanation["analysis"], "clients");
    EXPECT_EQ(explanation["objectId"], "100");
    EXPECT_EQ(explanation["status"], "Error");
    EXPECT_TRUE(std::any_of(explanation["references"].begin(), explanation["references"].end(),
                            [](const nlohmann::json& row) {
                                return row["src"] == "100" && row["dst"] == "10" &&
                                       row["mark"] == analyses::MarkText(analyses::RowMark::Missing);
                            }))
        << explanation;
    errorRow.erase("Explanation");
    EXPECT_EQ(
        errorRow,
        (nlohmann::json{{"Status", "Error"}, {"ObjectID", "100"}, {"Type", "Directory"}, {"Name", "alice"}}));
    // The "Ok" row's line is the same bytes as without explanations.
    const std::string plain =
        WriteListJson(Dlg().ResultList(), {1, 0},
                      {json["analysis"].get<std::string>(), json["database"].get<std::string>(),
                       json["time"].get<std::string>()});
    const auto okLine = [](const std::string& text) {
        const std::size_t at = text.find("\"Status\": \"Ok\"");
        const std::size_t start = text.rfind('\n', at) + 1;
        return text.substr(start, text.find('\n', at) - start);
    };
    EXPECT_EQ(okLine(ReadBytes(jsonPath)), okLine(plain));
    EXPECT_FALSE(okLine(plain).empty());
    EXPECT_EQ(json["rows"][1]["Name"], "lab, \"north\"");

    const std::vector<std::string> log = FileLog();
    EXPECT_EQ(log[log.size() - 2], "Export findings to " + (Dir() / "found.csv").string() + " successfully");
    EXPECT_EQ(log.back(), "Export findings to " + jsonPath + " successfully");
    EXPECT_TRUE(m_view.messages.empty());
}

TEST_F(ListFindings, ExportNeedsAListAndSaysWhenTheFileCannotBeWritten) {
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kExportFindings));
    Clients();
    EXPECT_TRUE(Dlg().IsCommandEnabled(cmd::kExportFindings));
    const std::size_t lines = FileLog().size();

    // Cancelled: nothing.
    Dlg().OnCommand(cmd::kExportFindings);
    // A folder that does not exist: the message, no log line.
    m_view.saveFileAnswers = {(Dir() / "missing" / "found.csv").string()};
    Dlg().OnCommand(cmd::kExportFindings);
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Failed to export findings to a file"});
    EXPECT_EQ(FileLog().size(), lines);

    Dlg().OnCommand(cmd::kDisconnect);
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kExportFindings));
}

// The tests run as root, where no permission stops a write; a file size limit
// does. The export runs in a child process with the limit.
TEST_F(ListFindings, AFailedExportKeepsTheFileItWouldHaveReplaced) {
    Clients();
    ASSERT_EQ(Dlg().ResultList().RowCount(), 2);
    const fs::path path = Dir() / "found.csv";
    const std::string previous = "the export of last week\r\n";
    WriteBytes(path, previous);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(Dir())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();
    const std::size_t lines = FileLog().size();

    m_view.saveFileAnswers = {path.string()};
    const std::string said = testsupport::WithFileSizeLimit(16, [&] {
        Dlg().OnCommand(cmd::kExportFindings);
        std::string messages;
        for (const std::string& message : m_view.messages) messages += message + "\n";
        return messages;
    });
    EXPECT_EQ(said, "Failed to export findings to a file\n");
    EXPECT_EQ(ReadBytes(path), previous);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(FileLog().size(), lines);

    // Without the limit the same export replaces it.
    m_view.saveFileAnswers = {path.string()};
    Dlg().OnCommand(cmd::kExportFindings);
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_TRUE(ReadBytes(path).starts_with("Status,ObjectID,Type,Name")) << ReadBytes(path);
    EXPECT_EQ(names(), before);
}

// A selected row is explained with a few statements about its object alone,
// however many rows were explained before. A list that explains every error
// row does that for the first Session::kPerObjectExplanations of them, then
// reads every fact once and answers the rest from memory, with the same
// explanation.
TEST_F(ListFindings, ListsSwitchToOneBulkReadOfTheFactsAndSelectedRowsNeverDo) {
    ASSERT_TRUE(m_db.Exec("delete from \"References\" where \"Src\" = 100 and \"Dst\" = 10"));
    Clients();
    Session& session = Dlg().GetSession();
    std::vector<std::string> sent;
    session.Db().SetTrace(&sent);
    const auto explain = [&](Session::ExplainFor asker) {
        sent.clear();
        const std::optional<analyses::Explanation> explanation =
            session.Explain(analyses::Explained::Clients, "100", asker);
        EXPECT_TRUE(explanation.has_value());
        return std::make_pair(explanation ? analyses::ExplanationText(*explanation) : std::string(), sent);
    };
    const auto [text, oneObject] = explain(Session::ExplainFor::OneRow);
    ASSERT_FALSE(oneObject.empty());
    for (int i = 0; i < Session::kPerObjectExplanations + 5; ++i) {
        EXPECT_EQ(explain(Session::ExplainFor::OneRow), std::make_pair(text, oneObject)) << i;
    }
    for (int i = 0; i < Session::kPerObjectExplanations; ++i) {
        EXPECT_EQ(explain(Session::ExplainFor::EveryErrorRow), std::make_pair(text, oneObject)) << i;
    }
    const auto [bulkText, bulk] = explain(Session::ExplainFor::EveryErrorRow);
    EXPECT_EQ(bulkText, text);
    EXPECT_NE(bulk, oneObject);
    EXPECT_FALSE(bulk.empty());
    // From memory now, for lists and selected rows alike.
    EXPECT_EQ(explain(Session::ExplainFor::EveryErrorRow), std::make_pair(text, std::vector<std::string>{}));
    EXPECT_EQ(explain(Session::ExplainFor::OneRow), std::make_pair(text, std::vector<std::string>{}));
    // A new run forgets the facts and the count.
    session.Db().SetTrace(nullptr);
    Clients();
    session.Db().SetTrace(&sent);
    EXPECT_EQ(explain(Session::ExplainFor::EveryErrorRow), std::make_pair(text, oneObject));
    session.Db().SetTrace(nullptr);
}

}  // namespace
}  // namespace kestrane::testing
