// The Category/Protocol analysis (command 32791, expert mode): for every
// category and protocol it counts the references the object ought to have from
// the objects that name it (theory), adds up the counts stored for it (fact)
// and shows the difference (balance). For a category whose balance is not 0 it
// asks for an insert for every referrer whose reference row is missing;
// protocols are only reported. The facts come from the source the context
// chose; the verdicts are made here alone.
#include "analyses/CategoryProtocolAnalysis.h"

#include <string>
#include <vector>

#include "analyses/CategoryProtocolFacts.h"
#include "analyses/Explanation.h"
#include "analyses/RunOverFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

const std::vector<std::string> kTitles = {"Status", "ObjectID",   "Type",     "Path",
                                          "Name",   "Theory Num", "Fact Num", "Balance"};

// Theory: the referrers counted, in the order they are counted.
const std::vector<Referrers> kTopLevelCategoryTheory = {
    Referrers::CategorySets,    Referrers::RecategorizedUrls,
    Referrers::UnfilteredUrls,  Referrers::CategorySetTemplates,
    Referrers::ChildCategories, Referrers::CategoryNotifications,
    Referrers::Keywords,
};
const std::vector<Referrers> kChildCategoryTheory = {
    Referrers::CategorySets, Referrers::RecategorizedUrls,    Referrers::UnfilteredUrls,
    Referrers::Keywords,     Referrers::CategorySetTemplates, Referrers::CategoryNotifications,
};

// What the analysis finds out about one object. Each object starts from empty
// texts, so a statement that fails leaves its cells empty instead of showing
// what the previous object had there.
struct ObjectFindings {
    std::string objectId;
    std::string name;
    std::string parentId;
    std::string path;
    // A category with a parent, and a protocol with a parent, hold one
    // reference of their own: to the parent.
    bool holdsParentReference = false;
    bool theoryKnown = false;
    long long theory = 0;
    bool factKnown = false;
    long long fact = 0;
    // A deep run found its rows other than its referrers imply, though
    // its counts balance.
    bool rowsDiffer = false;

    bool BalanceKnown() const { return theoryKnown && factKnown; }
    long long Balance() const { return theory + (holdsParentReference ? 1 : 0) - fact; }

    std::string TheoryText() const {
        if (!theoryKnown) return {};
        return (holdsParentReference ? "1 + " : "") + std::to_string(theory);
    }
    std::string FactText() const { return factKnown ? std::to_string(fact) : std::string(); }
    std::string BalanceText() const { return BalanceKnown() ? std::to_string(Balance()) : std::string(); }
    bool OutOfBalance() const { return BalanceKnown() && Balance() != 0; }
    // "Ok" only for a balance that was formed and is 0: one that could not be
    // formed (a statement failed) is no evidence that the counts agree. A
    // deep run also needs the rows behind that balance to be the ones the
    // referrers imply.
    const char* Status() const { return BalanceKnown() && Balance() == 0 && !rowsDiffer ? "Ok" : "Error"; }
};

// Counts the referrers of each kind in order. When the first count fails
// the others are not asked for; when any fails the theory is not known, as a
// partial count would show a wrong figure.
void CountTheory(CategoryProtocolFacts& facts, const std::vector<Referrers>& kinds, ObjectFindings& object) {
    bool allCounted = true;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::optional<long long> count = facts.CountReferrers(kinds[i], object.objectId);
        if (!count) {
            allCounted = false;
            if (i == 0) break;
            continue;
        }
        object.theory += *count;
    }
    object.theoryKnown = allCounted;
}

void CountFact(CategoryProtocolFacts& facts, bool eitherWay, ObjectFindings& object) {
    const std::optional<long long> sum = facts.SumReferences(object.objectId, eitherWay);
    if (!sum) return;
    object.fact = *sum;
    object.factKnown = true;
}

// In a deep run, checks the rows behind a balance of 0 against what the
// referrers imply.
void CheckRows(const AnalysisContext& ctx, ObjectFindings& object) {
    if (ctx.DeepFacts() == nullptr || !object.BalanceKnown() || object.Balance() != 0) return;
    object.rowsDiffer = DeepError(*ctx.DeepFacts(), Explained::CategoriesProtocols, object.objectId);
}

ObjectFindings FindingsOf(ListedObject& listed) {
    ObjectFindings object;
    object.objectId = std::move(listed.objectId);
    object.name = model::DisplayName(listed.name);
    object.parentId = std::move(listed.parentId);
    object.path = std::move(listed.path);
    return object;
}

// Asks for the insert Src -> Dst when the reference row is known to be missing.
void RepairIfMissing(CategoryProtocolFacts& facts, const std::string& source, const std::string& destination,
                     std::vector<ReferencePair>& inserts) {
    if (facts.Reference(source, destination) == Answer::None) inserts.emplace_back(source, destination);
}

Finding RowOf(const ObjectFindings& object, const char* type, std::vector<ReferencePair> inserts) {
    return Finding{object.Status(),
                   {object.objectId, type, object.path, object.name, object.TheoryText(), object.FactText(),
                    object.BalanceText()},
                   std::move(inserts)};
}

RunEnd AnalyzeCategoriesProtocols(AnalysisContext& ctx, CategoryProtocolFacts& facts) {
    // Category pass.
    {
        std::vector<ListedObject> categories;
        if (!facts.ListObjects(ObjectKind::Category, categories)) return ctx.ListFailure();
        long long done = 0;
        const long long total = static_cast<long long>(categories.size());
        ctx.Sink().Pass("categories");
        ctx.Sink().Progress(done, total);
        for (ListedObject& listed : categories) {
            ObjectFindings category = FindingsOf(listed);
            const bool topLevel = category.parentId == model::kNoObject;
            category.holdsParentReference = !topLevel;

            CountTheory(facts, topLevel ? kTopLevelCategoryTheory : kChildCategoryTheory, category);
            CountFact(facts, !topLevel, category);
            CheckRows(ctx, category);

            std::vector<ReferencePair> inserts;
            if (category.OutOfBalance() || category.rowsDiffer) {
                if (!topLevel) RepairIfMissing(facts, category.objectId, category.parentId, inserts);
                for (const Referrers kind : topLevel ? kTopLevelReferrers : kChildReferrers) {
                    std::vector<std::string> sources;
                    if (!facts.ListReferrers(kind, category.objectId, sources)) continue;
                    for (const std::string& source : sources) {
                        RepairIfMissing(facts, source, category.objectId, inserts);
                    }
                }
            }
            if (ctx.Stopped()) return ctx.StopReason();
            ctx.Sink().Add(RowOf(category, "Category", std::move(inserts)));
            ctx.Sink().Progress(++done, total);
        }
    }

    // Protocol pass: reported, never repaired.
    {
        std::vector<ListedObject> protocols;
        if (!facts.ListObjects(ObjectKind::Protocol, protocols)) return ctx.ListFailure();
        long long done = 0;
        const long long total = static_cast<long long>(protocols.size());
        ctx.Sink().Pass("protocols");
        ctx.Sink().Progress(done, total);
        for (ListedObject& listed : protocols) {
            ObjectFindings protocol = FindingsOf(listed);
            // A protocol whose "ParentID" is 0 has no parent and so no reference of its own.
            protocol.holdsParentReference = protocol.parentId != model::kNoObject;

            CountTheory(facts, kProtocolReferrers, protocol);
            CountFact(facts, true, protocol);
            CheckRows(ctx, protocol);
            if (ctx.Stopped()) return ctx.StopReason();
            ctx.Sink().Add(RowOf(protocol, "protocol", {}));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

}  // namespace

const AnalysisInfo kCategoriesProtocolsInfo{"Category/Protocol", kTitles, kTitles};

RunEnd AnalyzeCategoriesProtocols(AnalysisContext& ctx) {
    return RunOverFacts<ExactCategoryProtocolFacts, true>(
        ctx, MakeSnapshotCategoryProtocolFacts,
        [&ctx](CategoryProtocolFacts& facts) { return AnalyzeCategoriesProtocols(ctx, facts); });
}

}  // namespace kestrane::analyses
