// The policy database as Kestrane sees it: names of tables, views and columns,
// the live-version rule, and the helpers every analysis shares for "Entries"
// lists, display names and reference counts.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrane::model {

// The "EndViewID" of an object's live version.
inline constexpr std::string_view kLiveEndViewId = "2147483647";

// Object IDs are handled as decimal texts; "0" in a link column names no object.
inline constexpr std::string_view kNoObject = "0";

// Type numbers ("TypeID") the program recognises.
namespace type {
inline constexpr std::string_view kCategory = "54";
inline constexpr std::string_view kProtocol = "55";
inline constexpr std::string_view kCategorySet = "56";
inline constexpr std::string_view kProtocolSet = "57";
inline constexpr std::string_view kCategoryDisposition = "63";
inline constexpr std::string_view kProtocolParent = "64";
inline constexpr std::string_view kProtocolDisposition = "65";
inline constexpr std::string_view kPolicyPeriod = "66";
inline constexpr std::string_view kNetwork = "67";
inline constexpr std::string_view kDirectoryObject = "68";
inline constexpr std::string_view kFileExtensionSet = "73";
inline constexpr std::string_view kCategoryNotification = "79";
inline constexpr std::string_view kProtocolNotification = "80";
}  // namespace type

// The English part of a multilingual "Name": from the first "en-US" up to (not
// including) the second comma after it; a name without "en-US" is kept whole.
std::string DisplayName(std::string_view name);

// Splits an "Entries" text (member,disposition,member,disposition,...) into its
// members and dispositions. Both lists are emptied first. A trailing single
// element, an empty text and a text starting with a comma contribute nothing;
// elements are not trimmed.
void SplitEntryPairs(std::string_view entries, std::vector<std::string>& members,
                     std::vector<std::string>& dispositions);

// Every element of `a`, in order and with repeats, that equals no element of
// `b` exactly. `result` is emptied first.
void ItemsMissingFrom(const std::vector<std::string>& a, const std::vector<std::string>& b,
                      std::vector<std::string>& result);

// The elements of a list prepared for exact-text lookups, for checking many
// lists against the same one. It refers to the list's texts: the list must
// outlive it.
class ItemSet {
  public:
    explicit ItemSet(const std::vector<std::string>& items) : m_items(items.begin(), items.end()) {}
    explicit ItemSet(std::vector<std::string>&&) = delete;
    bool Contains(std::string_view item) const { return m_items.contains(item); }

  private:
    std::unordered_set<std::string_view> m_items;
};

// ItemsMissingFrom against a list prepared once as an ItemSet.
void ItemsMissingFrom(const std::vector<std::string>& a, const ItemSet& b, std::vector<std::string>& result);

// Reads a "Count" text: optional white space and sign, then the leading decimal
// digits; a text without leading digits reads 0. Saturates instead of overflowing.
long long ReadCount(std::string_view text);

// True when `text` is a decimal integer: an optional '-' and one or more digits.
bool IsDecimalInteger(std::string_view text);

// True when `text` is one or more decimal integers separated by single commas.
bool IsDecimalIntegerList(std::string_view text);

// True when `text` names an object: a decimal integer whose value is not 0.
// Every spelling of 0 ("0", "00", "-0") names no object, and what is not a
// decimal integer (" 0", "+0") names none either.
bool IsObjectId(std::string_view text);

// Joins texts with `separator` between them.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace kestrane::model
