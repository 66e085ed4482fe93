// Both fact sources on generated policy databases with every kind of damage:
// every analysis that reads from one snapshot shows, writes and logs exactly
// what the exact statements make it show, write and log.
#include <algorithm>

#include "SourcesFixture.h"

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
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedDbTest, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace kestrane::sources_test
