// Object IDs as the snapshot sources compare them: by the value the server
// reads from the decimal text, and only texts that pass the decimal check;
// reference pairs found by those values.
#include "analyses/IdKey.h"

#include <gtest/gtest.h>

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
