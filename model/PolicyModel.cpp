/*
 * Parses and checks the short texts the analyses take from the policy database: multilingual
 * names, comma-separated entry lists, counts and decimal IDs. The functions keep no state and work
 * on the caller's text through views, copying only what they return. The ID checks build on one
 * another, with IsDecimalInteger deciding for single IDs and for each list element.
 */
#include "model/PolicyModel.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <unordered_set>

namespace kestrane::model {

std::string DisplayName(std::string_view name) {
    std::string_view kept = name;
    // For "de-DE,Netz,en-US,Net,x" this keeps "en-US,Net,x", and the second comma then ends it at
    // "en-US,Net".
    if (const auto en = name.find("en-US"); en != std::string_view::npos) kept = name.substr(en);
    if (const auto first = kept.find(','); first != std::string_view::npos) {
        if (const auto second = kept.find(',', first + 1); second != std::string_view::npos) {
            kept = kept.substr(0, second);
        }
    }
    return std::string(kept);
}

void SplitEntryPairs(std::string_view entries, std::vector<std::string>& members,
                     std::vector<std::string>& dispositions) {
    members.clear();
    dispositions.clear();
    std::string_view rest = entries;
    // Whole pairs while at least two commas remain.
    while (true) {
        // With "10,1,20,2" the loop takes 10 and 1, then stops at "20,2", which has one comma left
        // and is taken after the loop. With "10,1,20" the rest has no comma and is dropped.
        const auto first = rest.find(',');
        if (first == std::string_view::npos) break;
        const auto second = rest.find(',', first + 1);
        if (second == std::string_view::npos) break;
        members.emplace_back(rest.substr(0, first));
        dispositions.emplace_back(rest.substr(first + 1, second - first - 1));
        rest.remove_prefix(second + 1);
    }
    // A last pair without a trailing comma; a comma in first place leaves no member.
    const auto comma = rest.find(',');
    if (comma != std::string_view::npos && comma > 0) {
        members.emplace_back(rest.substr(0, comma));
        dispositions.emplace_back(rest.substr(comma + 1));
    }
}

void ItemsMissingFrom(const std::vector<std::string>& a, const std::vector<std::string>& b,
                      std::vector<std::string>& result) {
    ItemsMissingFrom(a, ItemSet(b), result);
}

void ItemsMissingFrom(const std::vector<std::string>& a, const ItemSet& b, std::vector<std::string>& result) {
    // `result` must not be the same vector as `a`, which would be emptied before it is read.
    result.clear();
    for (const auto& item : a) {
        if (!b.Contains(item)) result.push_back(item);
    }
}

long long ReadCount(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, so the product cannot overflow. At 922337203685477580 a next
        // digit 7 still fits and gives the maximum; an 8 saturates.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<long long>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool IsDecimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsObjectId(std::string_view text) {
    // Past the first check only digits and a leading '-' can occur, so any character other than
    // '-' and '0' is a nonzero digit.
    return IsDecimalInteger(text) && text.find_first_not_of("-0") != std::string_view::npos;
}

bool IsDecimalIntegerList(std::string_view text) {
    while (true) {
        const auto comma = text.find(',');
        // Without a comma the count is npos and the whole rest is checked. Empty elements fail, so
        // "1,,2", "1," and "" are all refused.
        if (!IsDecimalInteger(text.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += separator;
        joined += items[i];
    }
    return joined;
}

}  // namespace kestrane::model
