// Sorting a million entries in steps short enough for a run being cancelled to
// end promptly: runs of kSortStep entries are sorted one at a time, then merged
// pairwise, kSortStep entries of output at a time, and between two steps the
// caller is asked whether to stop. A step takes a few milliseconds; the whole
// sort of a million takes about as long as one std::sort of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kestrane::analyses {

inline constexpr std::size_t kSortStep = std::size_t{1} << 16;

// Sorts `entries` (a deque or a vector) by `less`: as std::stable_sort does
// when `stable`, otherwise as std::sort does (equal entries then come in any
// order). `stopped` is asked before every step, the first included; once it
// says true the sort ends at once and returns false, leaving the entries in
// no useful order. A sort of up to kSortStep entries is one step; beyond that
// it takes a second array of as many entries for the merges.
template <typename Entries, typename Less, typename Stopped>
bool SortInSteps(Entries& entries, Less less, bool stable, Stopped stopped) {
    const std::size_t size = entries.size();
    const auto sortRun = [&](std::size_t begin, std::size_t end) {
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = entries.begin() + static_cast<std::ptrdiff_t>(end);
        if (stable) {
            std::stable_sort(first, last, less);
        } else {
            std::sort(first, last, less);
        }
    };
    if (size <= kSortStep) {
        if (stopped()) return false;
        sortRun(0, size);
        return true;
    }
    for (std::size_t begin = 0; begin < size; begin += kSortStep) {
        if (stopped()) return false;
        sortRun(begin, std::min(size, begin + kSortStep));
    }

    // Each pass merges neighbouring runs of `width` entries from one array
    // into the other: the first run's entry goes first where two are equal,
    // so the order in which equal entries came is kept.
    std::vector<typename Entries::value_type> other(size);
    const auto pass = [&](const auto& from, auto& to, std::size_t width) {
        for (std::size_t low = 0; low < size; low += 2 * width) {
            const std::size_t middle = std::min(size, low + width);
            const std::size_t high = std::min(size, low + 2 * width);
            std::size_t left = low;
            std::size_t right = middle;
            for (std::size_t out = low; out < high;) {
                if (stopped()) return false;
                const std::size_t until = std::min(high, out + kSortStep);
                for (; out < until; ++out) {
                    const bool fromLeft = left < middle && (right == high || !less(from[right], from[left]));
                    to[out] = fromLeft ? from[left++] : from[right++];
                }
            }
        }
        return true;
    };
    bool inOther = false;
    for (std::size_t width = kSortStep; width < size; width *= 2) {
        const bool merged = inOther ? pass(other, entries, width) : pass(entries, other, width);
        if (!merged) return false;
        inOther = !inOther;
    }
    if (!inOther) return true;
    for (std::size_t begin = 0; begin < size; begin += kSortStep) {
        if (stopped()) return false;
        const std::size_t end = std::min(size, begin + kSortStep);
        std::copy(other.begin() + static_cast<std::ptrdiff_t>(begin),
                  other.begin() + static_cast<std::ptrdiff_t>(end),
                  entries.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return true;
}

}  // namespace kestrane::analyses
