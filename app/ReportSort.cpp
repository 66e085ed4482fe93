#include "app/ReportSort.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "services/ReportList.h"

namespace kestrane {
namespace {

// The value of a cell that is a decimal number as a whole ("42", "-2", "0.5").
std::optional<double> NumberValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+'; such a cell is text.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int Sign(int value) { return (value > 0) - (value < 0); }

// Natural order: digit runs compare by value, everything else by character
// without regard to case; texts equal so far compare byte by byte.
int CompareNatural(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            const int digits = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
            if (digits != 0) return Sign(digits);
            i = endA;
            j = endB;
            continue;
        }
        const char ca = Lower(a[i]);
        const char cb = Lower(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return Sign(a.compare(b));
}

// A cell as the sort compares it, worked out once per row so that a long
// list is sorted without reading a number from a text at every comparison.
struct SortKey {
    std::string_view text;
    double number = 0;
    std::uint32_t row = 0;
    // 0: "Error" in the status column; 1: a number; 2: any other text.
    std::uint8_t rank = 2;
};

SortKey MakeKey(std::string_view text, bool statusColumn, std::uint32_t row = 0) {
    SortKey key{text, 0, row, 2};
    if (statusColumn && text == kErrorStatus) {
        key.rank = 0;
    } else if (const std::optional<double> number = NumberValue(text)) {
        key.number = *number;
        key.rank = 1;
    }
    return key;
}

int CompareKeys(const SortKey& a, const SortKey& b) {
    // "Error" first; numbers before texts.
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1) {
        if (a.number != b.number) return a.number < b.number ? -1 : 1;
        return Sign(a.text.compare(b.text));
    }
    return CompareNatural(a.text, b.text);
}

// Equal cells in the list's order.
bool KeyLess(const SortKey& a, const SortKey& b) {
    const int order = CompareKeys(a, b);
    return order != 0 ? order < 0 : a.row < b.row;
}

// Rows are sorted a chunk at a time and the chunks merged, so that a stop
// request is seen within a few milliseconds even in a list of a million rows.
constexpr std::size_t kRowsPerChunk = 16384;
constexpr std::size_t kRowsBetweenLooks = 4096;

}  // namespace

int CompareForSort(std::string_view a, std::string_view b, bool statusColumn) {
    return CompareKeys(MakeKey(a, statusColumn), MakeKey(b, statusColumn));
}

bool SortRows(std::size_t count, const SortCellAt& cellAt, bool statusColumn, const std::atomic<bool>& stop,
              std::vector<std::uint32_t>& ascending) {
    ascending.clear();
    const auto stopped = [&] { return stop.load(std::memory_order_relaxed); };
    std::vector<SortKey> keys;
    keys.reserve(count);
    for (std::size_t row = 0; row < count; ++row) {
        if (row % kRowsBetweenLooks == 0 && stopped()) return false;
        keys.push_back(MakeKey(cellAt(row), statusColumn, static_cast<std::uint32_t>(row)));
    }

    struct Run {
        const SortKey* next;
        const SortKey* end;
    };
    std::vector<Run> runs;
    for (std::size_t first = 0; first < count; first += kRowsPerChunk) {
        if (stopped()) return false;
        const auto begin = keys.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = keys.begin() + static_cast<std::ptrdiff_t>(std::min(count, first + kRowsPerChunk));
        std::sort(begin, end, KeyLess);
        runs.push_back({&*begin, &*begin + (end - begin)});
    }

    // The sorted chunks merged through a heap of their first rows: the heap's
    // top is the run whose next row comes first.
    const auto later = [](const Run& a, const Run& b) { return KeyLess(*b.next, *a.next); };
    std::make_heap(runs.begin(), runs.end(), later);
    ascending.reserve(count);
    while (!runs.empty()) {
        if (ascending.size() % kRowsBetweenLooks == 0 && stopped()) {
            ascending.clear();
            return false;
        }
        std::pop_heap(runs.begin(), runs.end(), later);
        Run& run = runs.back();
        ascending.push_back(run.next->row);
        if (++run.next == run.end) {
            runs.pop_back();
        } else {
            std::push_heap(runs.begin(), runs.end(), later);
        }
    }
    return true;
}

}  // namespace kestrane
