// Object IDs as the fast fact sources compare them: by value, the way the
// server compares a decimal ID in a statement with an integer column ("= 007"
// finds 7), so that a lookup in memory answers what the statement would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::analyses {

enum class IdText {
    NotDecimal,  // not a decimal integer: a statement with it is never sent
    OutOfRange,  // decimal, but beyond any integer column: it equals no ID
    Value,       // the ID's value
};

// Reads a decimal ID text: an optional '-' and digits, nothing else.
IdText ReadId(std::string_view text, std::int64_t& value);

// The pair Src -> Dst of a reference, by value.
struct PairKey {
    std::int64_t source;
    std::int64_t destination;
    bool operator==(const PairKey&) const = default;
};

// Reads both ends of a pair: NotDecimal when either end is not decimal (the
// statement with them is never sent), else OutOfRange when either end is.
IdText ReadPair(std::string_view source, std::string_view destination, PairKey& key);

struct PairKeyHash {
    std::size_t operator()(const PairKey& key) const {
        // Both ends mixed into every bit, so that any part of the hash can
        // choose the place.
        std::uint64_t mixed = static_cast<std::uint64_t>(key.source) * 0x9E3779B97F4A7C15ULL;
        mixed ^=
            static_cast<std::uint64_t>(key.destination) + 0x632BE59BD9B4E019ULL + (mixed << 6) + (mixed >> 2);
        mixed ^= mixed >> 31;
        mixed *= 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(mixed ^ (mixed >> 29));
    }
};

}  // namespace kestrane::analyses

namespace kestrane::analyses {

// A map from reference pairs to values, filled once and then only read: one
// array sorted by source, then destination, searched by halves. Lookups in
// the order of the lists (by descending "ObjectID") walk it from one end to
// the other, so they stay in the processor's cache. When a pair is added
// twice, the first value stays.
template <typename Value>
class PairMap {
  public:
    void Reserve(std::size_t expected) { m_entries.reserve(m_entries.size() + expected); }
    void Add(const PairKey& key, Value value) {
        m_entries.push_back({key, std::move(value)});
        m_sorted = false;
    }

    const Value* Get(const PairKey& key) {
        Sort();
        const auto found =
            std::lower_bound(m_entries.begin(), m_entries.end(), key,
                             [](const Entry& entry, const PairKey& k) { return Less(entry.key, k); });
        return found != m_entries.end() && found->key == key ? &found->value : nullptr;
    }
    bool Contains(const PairKey& key) { return Get(key) != nullptr; }
    std::size_t Size() const { return m_entries.size(); }

  private:
    struct Entry {
        PairKey key;
        Value value;
    };

    static bool Less(const PairKey& a, const PairKey& b) {
        return a.source != b.source ? a.source < b.source : a.destination < b.destination;
    }

    void Sort() {
        if (m_sorted) return;
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return Less(a.key, b.key); });
        m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                    [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                        m_entries.end());
        m_sorted = true;
    }

    std::vector<Entry> m_entries;
    bool m_sorted = true;
};

}  // namespace kestrane::analyses
