// Sorting a long list beside the window: the same order as comparing the
// cells one pair at a time, and a stop that is prompt at any point.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/BackgroundSort.h"

namespace kestrane::testing {
namespace {

// Cells that sort in every way there is: statuses, numbers that tie by value
// and not by text, texts with digit runs and case, empty cells. Drawn at
// random, so most cells are equal to many others and the list's order decides.
std::vector<std::string> MakeCells(std::size_t count, unsigned seed) {
    const std::vector<std::string> words = {"Error", "Ok",    "--",    "Missed", "",      "7",  "007",
                                            "7.0",   "-2",    "0.5",   "10",     "9",     "a2", "a10",
                                            "A2",    "alpha", "Alpha", "+5",     "1 + 16"};
    std::mt19937 random(seed);
    std::vector<std::string> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t pick = random() % (words.size() + 3);
        // Some cells of their own: names with numbers in them.
        cells.push_back(pick < words.size() ? words[pick] : "object " + std::to_string(random() % 5000));
    }
    return cells;
}

std::vector<std::uint32_t> SortedOneByOne(const std::vector<std::string>& cells, bool status) {
    std::vector<std::uint32_t> rows(cells.size());
    std::iota(rows.begin(), rows.end(), 0U);
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareForSort(cells[a], cells[b], status) < 0;
    });
    return rows;
}

TEST(BackgroundSort, SortsAsTheCellsCompareWithEqualCellsInListOrder) {
    // Within one chunk, across several (and a last one cut short), and none.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{700}, std::size_t{50'001}}) {
        for (const bool status : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (status ? " rows, status column" : " rows"));
            const std::vector<std::string> cells = MakeCells(count, static_cast<unsigned>(count));
            const std::atomic<bool> never{false};
            std::vector<std::uint32_t> ascending;
            ASSERT_TRUE(SortRows(
                count, [&](std::size_t row) { return std::string_view(cells[row]); }, status, never,
                ascending));
            EXPECT_EQ(ascending, SortedOneByOne(cells, status));
            // And where each row went, read back.
            const std::vector<std::uint32_t> position = PositionsOf(ascending);
            for (std::size_t at = 0; at < ascending.size(); ++at) ASSERT_EQ(position[ascending[at]], at);
        }
    }
}

TEST(BackgroundSort, DeliversTheOrderOnItsOwnThreadOrNothingOnceStopped) {
    const std::vector<std::string> cells = MakeCells(150'000, 7);
    const SortCellAt cellAt = [&](std::size_t row) { return std::string_view(cells[row]); };

    // Completed: the order arrives once, from another thread.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SortedRows> delivered;
    const auto keep = [&](SortedRows sorted) {
        const std::lock_guard lock(mutex);
        delivered.push_back(std::move(sorted));
        arrived.notify_all();
    };
    CBackgroundSort sort;
    sort.Start(cells.size(), cellAt, false, keep);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return !delivered.empty(); }));
    }
    sort.Stop();
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].ascending, SortedOneByOne(cells, false));
    EXPECT_EQ(delivered[0].position, PositionsOf(delivered[0].ascending));
    EXPECT_FALSE(sort.Running());

    // Stopped at different moments (reading the cells, sorting the chunks,
    // merging them): nothing is delivered, and a sort started over a running
    // one replaces it.
    delivered.clear();
    for (const int afterMs : {0, 5, 20, 60}) {
        SCOPED_TRACE("stopped after " + std::to_string(afterMs) + " ms");
        sort.Start(cells.size(), cellAt, true, keep);
        sort.Start(cells.size(), cellAt, true, keep);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        const bool wasRunning = sort.Running();
        sort.Stop();
        EXPECT_FALSE(sort.Running());
        const std::lock_guard lock(mutex);
        if (wasRunning) {
            EXPECT_TRUE(delivered.empty());
        }
        delivered.clear();
    }
}

TEST(BackgroundSort, LooksAtTheStopRequestWhileItReadsTheCells) {
    const std::vector<std::string> cells = MakeCells(100'000, 3);
    for (const std::size_t stopAt : {std::size_t{0}, std::size_t{10'000}, cells.size() - 1}) {
        SCOPED_TRACE("stop requested at row " + std::to_string(stopAt));
        std::atomic<bool> stop{false};
        std::size_t read = 0;
        std::vector<std::uint32_t> ascending{1, 2, 3};
        const bool complete = SortRows(
            cells.size(),
            [&](std::size_t row) {
                ++read;
                if (row == stopAt) stop = true;
                return std::string_view(cells[row]);
            },
            false, stop, ascending);
        EXPECT_FALSE(complete);
        EXPECT_TRUE(ascending.empty());
        // Within a few thousand rows of the request, not at the end of the list.
        EXPECT_LE(read, stopAt + 1 + 4096);
    }
}

}  // namespace
}  // namespace kestrane::testing
