// Object IDs as the snapshot sources compare them: by the value the server
// reads from the decimal text, and only texts that pass the decimal check;
// reference pairs found by those values.
#include "analyses/IdKey.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::analyses {
namespace {

TEST(ReadId, ReadsTheValueTheServerComparesWith) {
    struct Case {
        const char* text;
        IdText kind;
        std::int64_t value;
    };
    const Case cases[] = {
        {"12", IdText::Value, 12},
        {"007", IdText::Value, 7},
        {"-0", IdText::Value, 0},
        {"-15", IdText::Value, -15},
        {"2147483648", IdText::Value, 2147483648},
        {"9223372036854775807", IdText::Value, INT64_MAX},
        {"-9223372036854775808", IdText::Value, INT64_MIN},
        // Decimal, but beyond every integer column: equal to no ID.
        {"9223372036854775808", IdText::OutOfRange, 0},
        {"-9223372036854775809", IdText::OutOfRange, 0},
        {"123456789012345678901234567890", IdText::OutOfRange, 0},
        // Not decimal: a statement with it is never sent.
        {"", IdText::NotDecimal, 0},
        {"-", IdText::NotDecimal, 0},
        {"+5", IdText::NotDecimal, 0},
        {" 12", IdText::NotDecimal, 0},
        {"12 ", IdText::NotDecimal, 0},
        {"1,2", IdText::NotDecimal, 0},
        {"0x10", IdText::NotDecimal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t value = -1;
        EXPECT_EQ(ReadId(c.text, value), c.kind);
        if (c.kind == IdText::Value) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// A pair is looked up in memory only when both ends are values; an end that
// is not decimal wins over one out of range, as no statement is sent with it.
TEST(ReadPair, TakesTheWeakerEndOfThePair) {
    struct Case {
        const char* source;
        const char* destination;
        IdText kind;
    };
    const Case cases[] = {
        {"12", "-7", IdText::Value},
        {"9223372036854775808", "7", IdText::OutOfRange},
        {"7", "-9223372036854775809", IdText::OutOfRange},
        {"x", "7", IdText::NotDecimal},
        {"7", "", IdText::NotDecimal},
        {"9223372036854775808", "1,2", IdText::NotDecimal},
        {"1,2", "9223372036854775808", IdText::NotDecimal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        PairKey key{-1, -1};
        EXPECT_EQ(ReadPair(c.source, c.destination, key), c.kind);
        if (c.kind == IdText::Value) {
            EXPECT_EQ(key, (PairKey{12, -7}));
        }
    }
}

// Pairs added in bulk, looked up, then more added (the table grows past its
// first size): every pair is found with its first value, pairs never added
// are not, and the ends of a pair are not interchangeable.
TEST(PairMap, FindsEachPairsFirstValueAlsoAfterMoreAreAdded) {
    PairMap<int> map;
    EXPECT_EQ(map.Get({1, 2}), nullptr);
    for (int i = 0; i < 10; ++i) map.Add({i, -i}, i);
    map.Add({3, -3}, 99);
    ASSERT_NE(map.Get({3, -3}), nullptr);
    EXPECT_EQ(*map.Get({3, -3}), 3);
    EXPECT_EQ(map.Get({-3, 3}), nullptr);
    for (int i = 10; i < 5000; ++i) map.Add({i, -i}, i);
    map.Add({7, -7}, 77);
    for (int i = 0; i < 5000; ++i) {
        const int* found = map.Get({i, -i});
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(map.Get({5000, -5000}), nullptr);
    EXPECT_EQ(map.Get({INT64_MIN, INT64_MAX}), nullptr);
}

}  // namespace
}  // namespace kestrane::analyses
