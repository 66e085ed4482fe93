// Object IDs as the fast fact sources compare them: by value, the way the
// server compares a decimal ID in a statement with an integer column ("= 007"
// finds 7), so that a lookup in memory answers what the statement would.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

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

struct PairKeyHash {
    std::size_t operator()(const PairKey& key) const {
        const auto source = static_cast<std::uint64_t>(key.source);
        const auto destination = static_cast<std::uint64_t>(key.destination);
        return std::hash<std::uint64_t>()((source * 0x9E3779B97F4A7C15ULL) ^ destination);
    }
};

}  // namespace kestrane::analyses
