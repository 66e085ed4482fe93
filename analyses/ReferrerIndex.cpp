#include "analyses/ReferrerIndex.h"

#include "analyses/IdKey.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// Every object that refers to a category or a protocol: the kind (the value
// of Referrers), its "ObjectID", and its "Entries" or its link as text.
constexpr db::Fragment kReferrers =
    "select 0, \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" "
    "union all select 1, \"ObjectID\", \"Entries\" from \"View_VTX_CategorySetTemplates\" "
    "union all select 2, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_RecategorizedUrls\" "
    "union all select 3, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_UnfilteredUrls\" "
    "union all select 4, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_Keywords\" "
    "union all select 5, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_CategoryNotifications\" "
    "union all select 7, \"ObjectID\", \"Entries\" from \"View_VTX_ProtocolSets\" "
    "union all select 8, null, \"Entries\" from \"View_VTX_ProtocolSetTemplates\" "
    "union all select 9, \"ObjectID\", \"ProtocolID\"::text from \"View_VTX_ProtocolNotifications\"";

}  // namespace

bool FoundByElementTest(Referrers kind) {
    return kind == Referrers::CategorySets || kind == Referrers::CategorySetTemplates ||
           kind == Referrers::ProtocolSets || kind == Referrers::ProtocolSetTemplates;
}

const std::vector<int>* ReferrerIndex::Element(std::string_view id) const {
    const auto found = byElement.find(id);
    return found == byElement.end() ? nullptr : &found->second;
}

const std::vector<int>* ReferrerIndex::Link(std::int64_t id) const {
    const auto found = byLink.find(id);
    return found == byLink.end() ? nullptr : &found->second;
}

// "position(',ID,' in Entries) > 0" finds a text between two commas, and
// "substring(Entries, 0, position(',' in Entries)) = 'ID'" the text before
// the first comma. So every element but the last, and none without a comma.
void ReferrerIndex::AddElements(std::string_view entries, int referrer) {
    std::size_t start = 0;
    for (std::size_t comma = entries.find(','); comma != std::string_view::npos;
         comma = entries.find(',', start)) {
        const std::string_view element = entries.substr(start, comma - start);
        start = comma + 1;
        if (element.empty()) continue;  // an ID is never empty
        auto found = byElement.find(element);
        if (found == byElement.end())
            found = byElement.emplace(std::string(element), std::vector<int>{}).first;
        // A referrer that names the ID twice is one row of the statement.
        if (found->second.empty() || found->second.back() != referrer) found->second.push_back(referrer);
    }
}

bool ReadReferrers(Snapshot& snapshot, ReferrerIndex (&indexes)[kReferrerKinds]) {
    db::Result rows;
    if (!snapshot.Read(db::Sql(kReferrers), rows)) return false;
    for (int row = 0; row < rows.Rows(); ++row) {
        const long long kindValue = model::ReadCount(rows.View(row, 0));
        if (kindValue < 0 || kindValue >= kReferrerKinds) continue;
        const auto kind = static_cast<Referrers>(kindValue);
        if (kind == Referrers::ChildCategories) continue;
        ReferrerIndex& index = indexes[kindValue];
        const int referrer = static_cast<int>(index.ids.size());
        index.ids.push_back(rows.Text(row, 1));
        if (FoundByElementTest(kind)) {
            index.AddElements(rows.View(row, 2), referrer);
        } else if (std::int64_t link = 0; ReadId(rows.View(row, 2), link) == IdText::Value) {
            index.byLink[link].push_back(referrer);
        }
    }
    return true;
}

}  // namespace kestrane::analyses
