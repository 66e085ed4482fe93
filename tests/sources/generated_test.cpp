// Both fact sources on generated policy databases with every kind of damage:
// every analysis that reads from one snapshot shows, writes and logs exactly
// what the exact statements make it show, write and log.
#include <algorithm>
#include <map>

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
    // object explains, lists cut, emptied or blanked, objects no longer live,
    // a row missing and another counted once too often on one object.
    ASSERT_TRUE(
        policy.Exec("select kx.generate(" + std::to_string(GetParam()) +
                    ", 'demo'); select kx.inflict_all(); select kx.inflict('balanced_pair', 10); "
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

// The deep check over either source: the same rows, repair script, messages
// and log, and the same explanations of its error rows. Damage whose counts
// cancel out is found by it alone, and its missing rows get their inserts.
TEST_P(GeneratedDbTest, DeepCheckAnswersTheSameFromBothSources) {
    // The balanced pairs first, on objects whose rows are sound, then damage
    // the counts see (which leaves the pairs' objects alone).
    ASSERT_TRUE(
        policy.Exec("select kx.generate(" + std::to_string(GetParam()) +
                    ", 'demo'); select kx.inflict('balanced_pair', 10); "
                    "select kx.inflict('missing_reference', 20); select kx.inflict('wrong_count', 10); "
                    "select kx.inflict('count_null', 5); select kx.inflict('extra_reference', 10); "
                    "select kx.inflict('missing_from_set', 3);"));
    const std::vector<RunOutcome> deep = CompareSources(policy.Name(), {}, true);
    ASSERT_EQ(deep.size(), 4u);
    const RunOutcome& categories = deep[2];
    const RunOutcome counts = RunOnce(policy.Name(), Analysis::CategoriesProtocols, true, false, false);
    ASSERT_EQ(categories.rows.size(), counts.rows.size());

    // Each object with a balanced pair: "Error" in the deep run; in the run
    // of the counts "Ok" unless other damage reached its balance, which
    // happens to a few at most; a category's deleted row gets its insert.
    std::map<std::string, std::size_t> rowOf;
    for (std::size_t r = 0; r < categories.rows.size(); ++r) rowOf[categories.rows[r].at(1)] = r;
    const std::vector<Row> pairs = policy.Rows(
        "select dst::text, src::text, (dst in (select \"ObjectID\" from \"View_VTX_Categories\"))::text"
        " from kx.damage where kind = 'balanced_pair'");
    ASSERT_GE(pairs.size(), 4u);
    int foundByDepthAlone = 0;
    for (const Row& pair : pairs) {
        SCOPED_TRACE("balanced pair on " + pair[0]);
        ASSERT_TRUE(rowOf.contains(pair[0]));
        const std::size_t r = rowOf[pair[0]];
        EXPECT_EQ(categories.rows[r][0], "Error");
        if (counts.rows[r][0] == "Ok") ++foundByDepthAlone;
        if (pair[2] == "true") {
            EXPECT_NE(categories.script.find(analyses::InsertStatement(pair[1], pair[0])), std::string::npos)
                << categories.script;
        }
    }
    EXPECT_GE(foundByDepthAlone, std::ssize(pairs) - 2);

    // The deep run finds a superset of what the counts find, with the counts' cells.
    for (std::size_t r = 0; r < counts.rows.size(); ++r) {
        if (counts.rows[r][0] == "Error") {
            EXPECT_EQ(categories.rows[r][0], "Error") << r;
        }
        EXPECT_TRUE(std::equal(counts.rows[r].begin() + 1, counts.rows[r].end(),
                               categories.rows[r].begin() + 1, categories.rows[r].end()));
    }

    // Every deep "Error" row explains itself the same way from both sources,
    // at the run's depth, and reaches the row's verdict.
    Explainer explainer(policy.Name());
    const struct {
        analyses::Explained analysis;
        const RunOutcome& run;
    } explained[] = {{analyses::Explained::Filters, deep[1]},
                     {analyses::Explained::CategoriesProtocols, deep[2]}};
    for (const auto& [analysis, run] : explained) {
        for (const Row& row : run.rows) {
            if (row.at(0) != "Error") continue;
            SCOPED_TRACE(std::string(CatalogEntryOf(analysis).key) + " " + row[1]);
            const std::optional<analyses::Explanation> explanation =
                explainer.Both(analysis, row[1], analyses::Depth::Deep);
            ASSERT_TRUE(explanation);
            EXPECT_EQ(explanation->status, "Error") << analyses::ExplanationText(*explanation);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedDbTest, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace kestrane::sources_test
