// Both fact sources on generated policy databases with every kind of damage:
// every analysis that reads from one snapshot shows, writes and logs exactly
// what the exact statements make it show, write and log.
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
    const std::vector<RunOutcome> runs = CompareSources(policy.Name());

    // The comparison is worth something only when the runs found things: each
    // analysis completed and reported errors, and the reference analyses
    // asked for repairs.
    ASSERT_EQ(runs.size(), 4u);
    for (const RunOutcome& run : runs) {
        EXPECT_EQ(run.end, analyses::RunEnd::Complete);
        EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                                [](const Row& row) { return !row.empty() && row[0] == "Error"; }));
    }
    EXPECT_FALSE(runs[0].script.empty());  // Clients
    EXPECT_FALSE(runs[2].script.empty());  // Category/Protocol
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedDbTest, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace kestrane::sources_test
