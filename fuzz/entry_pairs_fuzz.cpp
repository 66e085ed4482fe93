// The splitter of a set's "Entries" text (member,disposition,...) on any
// text: as many members as dispositions, no comma inside an element, and the
// pairs joined again give back the text up to what the splitter drops (a
// trailing single element, or a last pair whose member is empty).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "model/PolicyModel.h"

namespace {

using kestrane::fuzz::Require;
using Texts = std::vector<std::string>;

// The pairs written back as an "Entries" text.
std::string Joined(const Texts& members, const Texts& dispositions) {
    std::string text;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ',';
        text += members[i];
        text += ',';
        text += dispositions[i];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entries(reinterpret_cast<const char*>(data), size);
    // Stale contents, which the splitter must drop.
    Texts members{"stale", "1"};
    Texts dispositions{"stale"};
    kestrane::model::SplitEntryPairs(entries, members, dispositions);

    Require(members.size() == dispositions.size(), "members and dispositions differ in number");
    for (std::size_t i = 0; i < members.size(); ++i) {
        Require(members[i].find(',') == std::string::npos, "a member holds a comma");
        Require(dispositions[i].find(',') == std::string::npos, "a disposition holds a comma");
    }

    // The text starts with the pairs; what follows them (after the comma that
    // separates it) is one element, or an empty member with its disposition.
    const std::string joined = Joined(members, dispositions);
    Require(entries.starts_with(joined), "the pairs joined again are not where the text starts");
    std::string_view rest = entries.substr(joined.size());
    if (!members.empty() && !rest.empty()) {
        Require(rest.front() == ',', "the pairs are not followed by a comma");
        rest.remove_prefix(1);
    }
    const auto comma = rest.find(',');
    Require(comma == std::string_view::npos || (comma == 0 && rest.find(',', 1) == std::string_view::npos),
            "a whole pair was dropped");

    // The pairs joined and closed by a comma split into the same pairs.
    if (!members.empty()) {
        Texts again;
        Texts againDispositions;
        kestrane::model::SplitEntryPairs(joined + ",", again, againDispositions);
        Require(again == members && againDispositions == dispositions, "the joined pairs split differently");
    }
    return 0;
}
