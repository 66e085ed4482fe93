// The objects that refer to a category or a protocol, read at once and
// indexed by what they name: the sets and templates by the elements their
// "Entries" hold for the element test, the others by their link column.
// Shared by the snapshot sources of the Category/Protocol analysis and of
// the delegated administrator analysis.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyses/CategoryProtocolFacts.h"
#include "analyses/Snapshot.h"

namespace kestrane::analyses {

inline constexpr int kReferrerKinds = static_cast<int>(Referrers::ProtocolNotifications) + 1;

bool FoundByElementTest(Referrers kind);

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The referrers of one kind, by what they name.
struct ReferrerIndex {
    std::vector<std::string> ids;  // "ObjectID" of each referrer, in the order read
    // Element test: each text that a referrer's "Entries" holds as an element,
    // with the referrers (positions in `ids`, each once) that hold it.
    std::unordered_map<std::string, std::vector<int>, TextHash, std::equal_to<>> byElement;
    // Link column: each linked ID's value with the referrers that link to it.
    std::unordered_map<std::int64_t, std::vector<int>> byLink;

    const std::vector<int>* Element(std::string_view id) const;
    const std::vector<int>* Link(std::int64_t id) const;
    // Adds the elements of one "Entries" text as the element test finds them.
    void AddElements(std::string_view entries, int referrer);
};

// Every referrer of every kind but the child categories (which come with the
// category list), in one statement; false when it failed.
bool ReadReferrers(Snapshot& snapshot, ReferrerIndex (&indexes)[kReferrerKinds]);

}  // namespace kestrane::analyses
