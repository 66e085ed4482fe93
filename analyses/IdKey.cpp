/*
 * Turns decimal texts into 64-bit values, checking for overflow at each digit, and joins two such
 * results for a pair.
 */
#include "analyses/IdKey.h"

#include <limits>

#include "model/PolicyModel.h"

namespace kestrane::analyses {

IdText ReadId(std::string_view text, std::int64_t& value) {
    if (!model::IsDecimalInteger(text)) return IdText::NotDecimal;
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Accumulated as a negative number, which reaches the type's minimum.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // Division rounds toward zero, so the bound is exact: after 922337203685477580 a digit 8
        // still fits, a 9 does not.
        if (sum < (kMin + digit) / 10) return IdText::OutOfRange;
        sum = sum * 10 - digit;
    }
    // The minimum has no positive counterpart, so only a text with '-' may reach it.
    if (!negative && sum == kMin) return IdText::OutOfRange;
    value = negative ? sum : -sum;
    return IdText::Value;
}

IdText ReadPair(std::string_view source, std::string_view destination, PairKey& key) {
    // Both ends are read before either result is judged, so a failure may leave one end of key
    // written.
    const IdText first = ReadId(source, key.source);
    const IdText second = ReadId(destination, key.destination);
    if (first == IdText::NotDecimal || second == IdText::NotDecimal) return IdText::NotDecimal;
    if (first == IdText::OutOfRange || second == IdText::OutOfRange) return IdText::OutOfRange;
    return IdText::Value;
}

}  // namespace kestrane::analyses
