// The snapshot sources put a million read pairs in order a step at a time, so
// that a cancelled run ends promptly: the order must be exactly the one a
// sort of the whole gives (equal entries in the order they came, where that
// matters: the first of a repeated pair is the one kept), and a stop must end
// the sort at the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "analyses/SortInSteps.h"

namespace kestrane::analyses {
namespace {

// A key with many repeats, and the place it came in.
struct Entry {
    std::int64_t key;
    std::size_t came;
    bool operator==(const Entry&) const = default;
};

bool ByKey(const Entry& a, const Entry& b) { return a.key < b.key; }

std::deque<Entry> Shuffled(std::size_t size, std::int64_t distinctKeys, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> key(0, distinctKeys - 1);
    std::deque<Entry> entries;
    for (std::size_t i = 0; i < size; ++i) entries.push_back({key(random), i});
    return entries;
}

// Sizes around the step and the merge passes: one step, one more entry than
// a step, an odd number of runs (the last one merged with nothing), an even
// number of passes and an odd one (the result then copied back).
const std::size_t kSizes[] = {
    0, 1, kSortStep, kSortStep + 1, 3 * kSortStep + 7, 4 * kSortStep, 8 * kSortStep - 5};

TEST(SortInSteps, StableGivesTheOrderOfAStableSortOfTheWhole) {
    for (const std::size_t size : kSizes) {
        // Few keys, so that most entries have equals from other runs.
        std::deque<Entry> entries = Shuffled(size, 1000, static_cast<unsigned>(size));
        std::vector<Entry> expected(entries.begin(), entries.end());
        std::stable_sort(expected.begin(), expected.end(), ByKey);
        int asked = 0;
        EXPECT_TRUE(SortInSteps(entries, ByKey, true, [&] { return ++asked < 0; })) << size;
        EXPECT_TRUE(std::equal(entries.begin(), entries.end(), expected.begin(), expected.end())) << size;
        EXPECT_GE(asked, 1) << size;
    }
}

TEST(SortInSteps, UnstableGivesTheKeysInOrder) {
    for (const std::size_t size : kSizes) {
        std::deque<Entry> entries = Shuffled(size, 1'000'000'000, static_cast<unsigned>(size) + 1);
        std::vector<Entry> expected(entries.begin(), entries.end());
        EXPECT_TRUE(SortInSteps(entries, ByKey, false, [] { return false; })) << size;
        // In order, and the same entries: only equal keys may have changed places.
        std::vector<Entry> sorted(entries.begin(), entries.end());
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), ByKey)) << size;
        const auto byKeyThenCame = [](const Entry& a, const Entry& b) {
            return a.key != b.key ? a.key < b.key : a.came < b.came;
        };
        std::sort(expected.begin(), expected.end(), byKeyThenCame);
        std::sort(sorted.begin(), sorted.end(), byKeyThenCame);
        EXPECT_EQ(sorted, expected) << size;
    }
}

// A stop asked for at any step ends the sort there: nothing is asked after
// it, and the sort says it did not finish. Each step sorts or merges at most
// kSortStep entries, so the steps are many and short.
TEST(SortInSteps, StopEndsTheSortAtTheNextStep) {
    const std::size_t size = 5 * kSortStep + 3;
    int steps = 0;
    {
        std::deque<Entry> entries = Shuffled(size, 1000, 7);
        ASSERT_TRUE(SortInSteps(entries, ByKey, true, [&] { return ++steps < 0; }));
    }
    // The runs, three merge passes and the copy back, each in slices.
    EXPECT_GE(steps, 6 + 3 * 6);
    for (const int stopAt : {1, 2, 6, 7, steps / 2, steps}) {
        std::deque<Entry> entries = Shuffled(size, 1000, 7);
        int asked = 0;
        EXPECT_FALSE(SortInSteps(entries, ByKey, stopAt % 2 == 0, [&] { return ++asked >= stopAt; }))
            << stopAt;
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(entries.size(), size);
    }
}

}  // namespace
}  // namespace kestrane::analyses
