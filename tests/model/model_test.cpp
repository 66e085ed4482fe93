/*
 * Runs the text helpers of the model namespace against tables of input and expected output. They
 * split and compare lists of IDs, pick one language out of a name, read counts and decide whether
 * a text is a decimal ID. No state passes from one case to the next, and a failure in a loop
 * doesn't stop the cases after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/PolicyModel.h"

namespace kestrane {
namespace {

using Texts = std::vector<std::string>;

struct SplitCase {
    const char* entries;
    Texts members;
    Texts dispositions;
};

TEST(SplitEntryPairs, SplitsWholePairsAndDropsLeftovers) {
    // A last member without a disposition is dropped, so both lists keep the same length:
    // "12,40,13" gives 12 and 40 only. An empty first member survives when another pair follows
    // (",40,13,41"), yet ",40" alone gives nothing.
    const SplitCase cases[] = {
        {"12,40,13,41", {"12", "13"}, {"40", "41"}},
        {"12,40,13", {"12"}, {"40"}},
        {"12,40,", {"12"}, {"40"}},
        {"12,40", {"12"}, {"40"}},
        {"12", {}, {}},
        {"", {}, {}},
        {",40", {}, {}},
        {"12, 40", {"12"}, {" 40"}},  // elements are not trimmed
        {"12,40, 13,41", {"12", " 13"}, {"40", "41"}},
        {",40,13,41", {"", "13"}, {"40", "41"}},
    };
    for (const auto& c : cases) {
        // Both outputs start filled, so a split that appended, or that left them untouched for "",
        // would fail.
        Texts members{"stale"};
        Texts dispositions{"stale"};
        model::SplitEntryPairs(c.entries, members, dispositions);
        EXPECT_EQ(members, c.members) << "entries: " << c.entries;
        EXPECT_EQ(dispositions, c.dispositions) << "entries: " << c.entries;
    }
}

TEST(ItemsMissingFrom, KeepsOrderAndRepeatsAndComparesExactly) {
    struct Case {
        Texts a, b, missing;
    };
    // Items are compared as text, not as numbers, so "040" is missing from a list holding "40".
    // One match in b removes its item from the result, but repeats of unmatched items stay.
    const Case cases[] = {
        {{"12", "13", "12", "14"}, {"13"}, {"12", "12", "14"}},
        {{"12", "13"}, {"12", "13"}, {}},
        {{}, {"12"}, {}},
        {{"40"}, {" 40"}, {"40"}},
        {{"040"}, {"40"}, {"040"}},
    };
    for (const auto& c : cases) {
        Texts result{"stale"};
        model::ItemsMissingFrom(c.a, c.b, result);
        EXPECT_EQ(result, c.missing);
    }
}

TEST(DisplayName, KeepsTheEnglishNameOnly) {
    // The "en-US" pair is found at any position and ends at the comma after its name. A text with
    // fewer than two commas comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"fr-FR,Adulte,en-US,Adult,de-DE,Erwachsene", "en-US,Adult"},
        {"de-DE,Erwachsene,en-US,Adult,fr-FR,Adulte", "en-US,Adult"},
        {"en-US,Adult", "en-US,Adult"},
        {"Gambling", "Gambling"},
        {"de-DE,Spiele,fr-FR,Jeux", "de-DE,Spiele"},  // no "en-US": cut at the second comma
        {"en-US", "en-US"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(model::DisplayName(name), shown) << name;
}

TEST(ReadCount, ReadsLeadingDigitsAfterBlanksAndSign) {
    // Reading stops at the first character that is no digit, and no digits at all give 0. In " -
    // 5" the blank after the sign ends the number. A value too large gives the largest long long.
    const std::pair<const char*, long long> cases[] = {
        {"3", 3}, {"-1", -1}, {"  +7", 7}, {"12abc", 12}, {"abc", 0},
        {"", 0},  {"-", 0},   {" - 5", 0}, {"007", 7},    {"99999999999999999999999", 9223372036854775807LL},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(model::ReadCount(text), value) << '"' << text << '"';
    // Counts of several rows sum; a NULL cell reads as the empty text and adds 0.
    EXPECT_EQ(model::ReadCount("3") + model::ReadCount("-1") + model::ReadCount(""), 2);
}

TEST(DecimalChecks, AcceptOnlyObjectIdsAndLists) {
    // Only an optional minus and digits pass; blanks are refused, not trimmed.
    const std::pair<const char*, bool> ids[] = {
        {"12", true},
        {"0", true},
        {"-5", true},
        {"", false},
        {"-", false},
        {"--", false},
        {"1.5", false},
        {" 12", false},
        {"12 ", false},
        {"1 or 1=1", false},
        {"1; drop table \"References\"", false},
        {"12'", false},
    };
    for (const auto& [text, ok] : ids) EXPECT_EQ(model::IsDecimalInteger(text), ok) << text;
    const std::pair<const char*, bool> lists[] = {
        {"12", true},   {"12,40,13", true}, {"", false},       {"12,", false},
        {",12", false}, {"12,,13", false},  {"12, 13", false}, {"12,13) or (1=1", false},
    };
    for (const auto& [text, ok] : lists) EXPECT_EQ(model::IsDecimalIntegerList(text), ok) << text;
}

// 0 names no object however it is written; anything else decimal names one.
TEST(DecimalChecks, AnObjectIdIsDecimalAndNeverZero) {
    // Zero can't be told by a single spelling: "-00" must fail while "10" and "-100" pass. A plus
    // sign is refused here, though ReadCount accepts it.
    const std::pair<const char*, bool> ids[] = {
        {"12", true},  {"-5", true},  {"007", true},  {"10", true},   {"-100", true}, {"0", false},
        {"00", false}, {"-0", false}, {"-00", false}, {"+0", false},  {" 0", false},  {"0 ", false},
        {"", false},   {"-", false},  {"+12", false}, {"0x0", false}, {"0.0", false},
    };
    for (const auto& [text, ok] : ids) EXPECT_EQ(model::IsObjectId(text), ok) << "'" << text << "'";
}

}  // namespace
}  // namespace kestrane
