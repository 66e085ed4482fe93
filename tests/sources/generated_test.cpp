// Both fact sources on generated policy databases with every kind of damage:
// every analysis that reads from one snapshot shows, writes and logs exactly
// what the exact statements make it show, write and log.
#include <algorithm>

#include "Explainer.h"
#include "SourcesFixture.h"
#include "model/PolicyModel.h"

namespace kestrane::sources_test {
namespace {

class GeneratedDbTest : public ::testing::TestWithParam<int> {
  protected:
    testsupport::TestDb policy;
};

TEST_P(GeneratedDbTest, SnapshotAnswersAsTheExactStatements) {
    // Every kind of damage, and more of the kinds the analyses look at: rows
    // missing (several around one object), counts wrong, NULL or 0, rows no
    // object explains, lists cut, emptied or blanked, objects no longer live.
    ASSERT_TRUE(
        policy.Exec("select kx.generate(" + std::to_string(GetParam()) +
                    ", 'demo'); select kx.inflict_all(); "
                    "select kx.inflict('missing_reference', 40); select kx.inflict('wrong_count', 15); "
                    "select kx.inflict('count_null', 8); select kx.inflict('count_zero', 8); "
                    "select kx.inflict('extra_reference', 10); select kx.inflict('ended_live', 6); "
                    "select kx.inflict('blank_after_comma', 4); select kx.inflict('dangling_entry', 4);"));
    // The delegated administrator analysis for the role with the most
    // objects in its scope and for the one with the fewest.
    const std::vector<Row> roles = policy.Rows(R"sql(
        select r."ObjectID"::text from "View_VTX_Roles" r
        left join (select unnest("Path") as id from "VersionedObjects") p on p.id = r."ObjectID"
        group by r."ObjectID" order by count(p.id) desc, r."ObjectID")sql");
    ASSERT_GE(roles.size(), 2u);
    const std::vector<RunOutcome> runs = CompareSources(policy.Name(), {roles.front()[0], roles.back()[0]});

    // The comparison is worth something only when the runs found things: each
    // analysis completed and the first four reported errors (the delegated
    // rows are errors only for objects no longer live), and the reference
    // analyses asked for repairs.
    ASSERT_EQ(runs.size(), 6u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunOutcome& run = runs[i];
        EXPECT_EQ(run.end, analyses::RunEnd::Complete);
        EXPECT_FALSE(run.rows.empty());
        if (i < 4) {
            EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                                    [](const Row& row) { return !row.empty() && row[0] == "Error"; }));
        }
    }
    EXPECT_FALSE(runs[0].script.empty());  // Clients
    EXPECT_FALSE(runs[2].script.empty());  // Category/Protocol

    // Every "Error" row explains itself the same way from either source, and
    // its explanation reaches the row's verdict. A row of the internal error
    // scan is about the ID in its Comment column; one that names no decimal
    // ID (an "Entries" element with a blank) has nothing to look up.
    Explainer explainer(policy.Name());
    const struct {
        analyses::Explained analysis;
        std::size_t idColumn;
    } explained[] = {{analyses::Explained::Clients, 1},
                     {analyses::Explained::Filters, 1},
                     {analyses::Explained::CategoriesProtocols, 1},
                     {analyses::Explained::InternalErrors, 5}};
    for (std::size_t i = 0; i < std::size(explained); ++i) {
        int errors = 0;
        for (const Row& row : runs[i].rows) {
            if (row.empty() || row[0] != "Error") continue;
            const std::string& id = row[explained[i].idColumn];
            if (!model::IsDecimalInteger(id)) continue;
            SCOPED_TRACE(std::string(CatalogEntryOf(explained[i].analysis).key) + " " + id);
            const std::optional<analyses::Explanation> explanation =
                explainer.Both(explained[i].analysis, id);
            ASSERT_TRUE(explanation);
            EXPECT_EQ(explanation->status, "Error") << analyses::ExplanationText(*explanation);
            ++errors;
        }
        EXPECT_GT(errors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedDbTest, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace kestrane::sources_test
