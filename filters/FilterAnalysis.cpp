// The category/protocol filter analysis: for every category set and protocol
// set, the reference balance, the disposition counts and the number of
// categories (protocols) that the set does not list.
#include "filters/FilterAnalysis.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyses/Explanation.h"
#include "analyses/RunOverFacts.h"
#include "filters/FilterFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// "Missed [ %d ] Categories" / "Missed [ %d ] Protocols".
std::string MissedText(std::size_t count, bool categories) {
    return "Missed [ " + std::to_string(count) + (categories ? " ] Categories" : " ] Protocols");
}

// The reference list of one kind (every category, or every protocol) as the
// Miss Items count needs it: how often each text occurs in the list.
class ReferenceList {
  public:
    explicit ReferenceList(const std::vector<std::string>& items) : m_size(items.size()) {
        for (const std::string& item : items) ++m_occurrences[item];
    }
    ReferenceList(std::vector<std::string>&&) = delete;

    // The number of items of the list, repeats counted, that equal no member:
    // the length of ItemsMissingFrom(list, members), found from the members'
    // side, as a set lists far fewer members than there are categories.
    std::size_t MissedBy(const std::vector<std::string>& members) const {
        std::unordered_set<std::string_view> seen;
        std::size_t named = 0;
        for (const std::string& member : members) {
            if (!seen.insert(member).second) continue;
            const auto found = m_occurrences.find(member);
            if (found != m_occurrences.end()) named += found->second;
        }
        return m_size - named;
    }

  private:
    std::unordered_map<std::string_view, std::size_t> m_occurrences;
    std::size_t m_size;
};

struct SetKind {
    const char* typeText;
    const ReferenceList* referenceList;
    bool categories;
};

// Checks one set.
Finding AnalyzeOneSet(AnalysisContext& ctx, FilterFacts& facts, const SetRow& set, const SetKind& kind) {
    const std::string& objectId = set.objectId;
    const std::string& defaultDisp = set.defaultDisp;
    const std::string displayName = model::DisplayName(set.name);

    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(set.entries, members, dispositions);

    // What the set should own: one reference per member and one use per pair
    // of a disposition, and for the default disposition its stored count less
    // the pairs that use it.
    long long theory = std::ssize(members) + std::ssize(dispositions);
    std::string theoryText = std::to_string(theory);
    const bool hasDefault = defaultDisp != model::kNoObject;
    long long defaultUses = 0;
    for (const auto& disposition : dispositions) {
        if (disposition == defaultDisp) ++defaultUses;
    }
    if (hasDefault) {
        std::string stored;
        switch (facts.DefaultReference(objectId, defaultDisp, stored)) {
            case Answer::Found:
                theoryText += " + " + stored + " - " + std::to_string(defaultUses);
                theory += model::ReadCount(stored) - defaultUses;
                break;
            case Answer::None:
                theoryText += " + 0";
                break;
            case Answer::Failed:
                break;
        }
    }

    // What the set owns. When the sum cannot be formed the balance is unknown:
    // the row shows empty Fact Num and Balance cells and reads "Error", since an
    // unknown balance must not pass for a sound one.
    const std::optional<long long> sum = facts.SumReferencesFrom(objectId);
    const bool factKnown = sum.has_value();
    const long long fact = sum.value_or(0);
    const long long balance = theory - fact;

    const std::size_t missed = kind.referenceList->MissedBy(members);

    // Disposition counts are judged only for a set whose total is in balance.
    int dispositionErrors = 0;
    if (factKnown && balance == 0) {
        std::map<std::string, long long> stored;
        std::vector<StoredCount> nonMembers;
        if (facts.NonMemberReferences(objectId, members, nonMembers)) {
            for (const auto& [destination, count] : nonMembers)
                stored.emplace(destination, model::ReadCount(count));
        }
        std::map<std::string, long long> uses;
        for (const auto& disposition : dispositions) ++uses[disposition];
        for (const auto& [disposition, count] : uses) {
            // The default disposition's row counts its pairs plus one for being the default.
            const long long expected = count + (hasDefault && disposition == defaultDisp ? 1 : 0);
            const auto found = stored.find(disposition);
            if (found == stored.end() || found->second != expected) ++dispositionErrors;
        }
    }

    const std::string factText = factKnown ? std::to_string(fact) : std::string();
    const std::string balanceText = factKnown ? std::to_string(balance) : std::string();
    const std::string errorsText = std::to_string(dispositionErrors);
    // A deep run also checks the rows behind a set that the counts call sound.
    const bool sound =
        balanceText == "0" && errorsText == "0" &&
        (ctx.DeepFacts() == nullptr || !DeepError(*ctx.DeepFacts(), Explained::Filters, objectId));
    const std::string status = sound ? "Ok" : "Error";
    const std::string missText = MissedText(missed, kind.categories);

    if (ctx.Expert()) {
        return {status,
                {objectId, kind.typeText, set.objectPath, displayName, defaultDisp, theoryText, factText,
                 balanceText, errorsText, missText},
                {}};
    }
    return {status, {objectId, kind.typeText, displayName, balanceText, errorsText, missText}, {}};
}

}  // namespace

const AnalysisInfo kFiltersInfo{
    "Filters",
    {"Status", "ObjectID", "Type", "Name", "Balance", "Disposition Error", "Miss Items"},
    {"Status", "ObjectID", "Type", "ObjectPath", "Name", "DefaultDispID", "Theory Num", "Fact Num", "Balance",
     "Disposition Error", "Miss Items"}};

namespace {

RunEnd AnalyzeFilterSets(AnalysisContext& ctx, FilterFacts& facts) {
    // A list that cannot be read stays empty: every set then misses all.
    std::vector<std::string> categories;
    if (!facts.ListObjectIds(FilterKind::Category, categories)) categories.clear();
    std::vector<std::string> protocols;
    if (!facts.ListObjectIds(FilterKind::Protocol, protocols)) protocols.clear();

    const ReferenceList categoryList(categories);
    const ReferenceList protocolList(protocols);
    const struct {
        FilterKind kind;
        SetKind setKind;
    } passes[] = {
        {FilterKind::Category, SetKind{kCategoryFilter, &categoryList, true}},
        {FilterKind::Protocol, SetKind{kProtocolFilter, &protocolList, false}},
    };
    for (const auto& pass : passes) {
        std::vector<SetRow> sets;
        if (!facts.ListSets(pass.kind, sets)) return ctx.ListFailure();
        long long done = 0;
        const long long total = static_cast<long long>(sets.size());
        ctx.Sink().Pass(pass.kind == FilterKind::Category ? "category sets" : "protocol sets");
        ctx.Sink().Progress(done, total);
        for (const auto& set : sets) {
            Finding finding = AnalyzeOneSet(ctx, facts, set, pass.setKind);
            if (ctx.Stopped()) return ctx.StopReason();
            ctx.Sink().Add(std::move(finding));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

}  // namespace

RunEnd AnalyzeFilterSets(AnalysisContext& ctx) {
    return RunOverFacts<ExactFilterFacts, true>(
        ctx, MakeSnapshotFilterFacts, [&ctx](FilterFacts& facts) { return AnalyzeFilterSets(ctx, facts); });
}

}  // namespace kestrane::analyses
