// Object IDs as the snapshot sources compare them: by the value the server
// reads from the decimal text, and only texts that pass the decimal check.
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

}  // namespace
}  // namespace kestrane::analyses
