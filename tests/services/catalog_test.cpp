// The catalog of analyses: each analysis is found by its key, its list and
// its explanation, and a row each one finds reaches the explanation of the
// object the row is about, through the session alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analyses/DelegatedWalk.h"
#include "services/AnalysisCatalog.h"
#include "services/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::services_test {
namespace {

TEST(AnalysisCatalog, EachAnalysisIsFoundByItsKeyItsListAndItsExplanation) {
    std::set<std::string> keys;
    std::set<analyses::Explained> explained;
    for (const CatalogEntry& entry : AnalysisCatalog()) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(keys.insert(entry.key).second) << "a key named twice";
        EXPECT_TRUE(explained.insert(entry.explained).second) << "an explanation of two analyses";
        EXPECT_EQ(FindAnalysis(entry.key), &entry);
        EXPECT_EQ(FindAnalysis(*entry.info), &entry);
        EXPECT_EQ(&CatalogEntryOf(entry.explained), &entry);
        // The row's object is one of its cells in either mode.
        EXPECT_LT(entry.idColumn, entry.info->Titles(false).size() - 1);
        EXPECT_LT(entry.idColumn, entry.info->Titles(true).size() - 1);
    }
    for (const analyses::Explained analysis :
         {analyses::Explained::Clients, analyses::Explained::CategoriesProtocols,
          analyses::Explained::Filters, analyses::Explained::InternalErrors}) {
        EXPECT_TRUE(explained.contains(analysis)) << "an explanation without its analysis";
    }
    EXPECT_EQ(FindAnalysis("Clients"), nullptr);
    EXPECT_EQ(FindAnalysis(""), nullptr);
    EXPECT_EQ(FindAnalysis(analyses::kDelegatedInfo), nullptr);
}

// One error for each analysis: client 100 lost its reference to its role,
// set 301 its reference to category 12, and category 21 names a parent
// 9004 that no object has.
constexpr const char* kDamaged = R"sql(
select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'alice');
select kx.category(12), kx.category_disposition(40), kx.category_set(301, '12,40', 40);
select kx.sync_references();
delete from "References" where "Src" = 100 and "Dst" = 10;
delete from "References" where "Src" = 301 and "Dst" = 12;
select kx.category(21, 9004);
)sql";

// Runs every analysis of the catalog through the session and explains the
// first row each finds wrong: the explanation is of that row's object, in
// that analysis, in both fact sources.
TEST(AnalysisCatalog, AnErrorRowOfEachAnalysisReachesItsExplanation) {
    testsupport::TestDb db;
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec(kDamaged));
    const testsupport::TempDir dir;
    for (const bool exact : {false, true}) {
        Session session((dir.Path() / "Kestrane.log").string());
        session.Attach(db::Connection::Open(db::ConnectParams{"127.0.0.1", testsupport::TestPort(), "", "",
                                                              db.Name(), "postgres", ""}),
                       ConnectionType::LocalHost);
        ASSERT_TRUE(session.Connected());
        session.Options().expert = true;
        session.Options().exact = exact;
        for (const CatalogEntry& entry : AnalysisCatalog()) {
            SCOPED_TRACE(std::string(entry.key) + (exact ? ", exact" : ", snapshot"));
            RunWatch watch;
            watch.wait = SleepingWaiter();
            const analyses::RunEnd end = session.RunMain(
                *entry.info, entry.run, [](std::vector<analyses::Finding>&) {}, watch);
            ASSERT_EQ(end, analyses::RunEnd::Complete);
            Notices notices;
            ASSERT_TRUE(session.FinishMain(end, entry.subject, notices));
            ASSERT_EQ(session.LastFindingsAnalysis(), entry.info);

            // Every row the list shows, the status first.
            const RowStore& rows = session.LastRows();
            std::size_t row = 0;
            // The internal error scan lists only problems: "--" for an ID that names no object.
            while (row < rows.Size() && rows.Cell(row, 0) == "Ok") ++row;
            ASSERT_LT(row, rows.Size()) << "no error found";
            const std::optional<analyses::Explanation> explanation = session.ExplainLastFinding(row);
            ASSERT_TRUE(explanation.has_value());
            EXPECT_EQ(explanation->analysis, entry.explained);
            EXPECT_EQ(explanation->objectId, rows.Cell(row, static_cast<int>(entry.idColumn) + 1));
        }
    }
}

}  // namespace
}  // namespace kestrane::services_test
