// The Category/Protocol analysis (command 32791, expert mode): for every
// category and protocol it counts the references the object ought to have from
// the objects that name it (theory), adds up the counts stored for it (fact)
// and shows the difference (balance). For a category whose balance is not 0 it
// asks for an insert for every referrer whose reference row is missing;
// protocols are only reported.
#include "analyses/CategoryProtocolAnalysis.h"

#include <string>
#include <vector>

#include "analyses/References.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

const std::vector<ColumnSpec> kColumns = {
    {"Status", 1, 13}, {"ObjectID", 1, 13},   {"Type", 2, 13},     {"Path", 2, 13},
    {"Name", 4, 13},   {"Theory Num", 1, 13}, {"Fact Num", 1, 13}, {"Balance", 1, 13},
};
// The list's base width is its client width less this many pixels.
constexpr int kWidthReduction = 15;

// A statement about one object: a fixed head followed either by the object's
// ID or by the "Entries" element test for it.
struct ObjectStatement {
    db::Fragment head;
    bool elementTest;
};

db::Sql Build(const ObjectStatement& statement, const std::string& id) {
    db::Sql sql(statement.head);
    if (statement.elementTest) {
        sql.ElementTest(id);
    } else {
        sql.Id(id);
    }
    return sql;
}

// ---- Theory: each statement adds its number of rows -------------------------
constexpr ObjectStatement kCategorySets{"select \"Entries\" from \"View_VTX_CategorySets\" where ", true};
constexpr ObjectStatement kCategorySetTemplates{
    "select \"Entries\" from \"View_VTX_CategorySetTemplates\" where ", true};
constexpr ObjectStatement kRecategorizedUrls{
    "select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kUnfilteredUrls{
    "select \"ObjectID\", \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kKeywords{
    "select \"ObjectID\", \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kCategoryNotifications{
    "select \"ObjectID\", \"CategoryID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = ",
    false};
constexpr ObjectStatement kChildCategories{
    "select \"ObjectID\", \"ParentID\" from \"View_VTX_Categories\" where \"ParentID\" = ", false};
constexpr ObjectStatement kProtocolSets{"select \"Entries\" from \"View_VTX_ProtocolSets\" where ", true};
constexpr ObjectStatement kProtocolSetTemplates{
    "select \"Entries\" from \"View_VTX_ProtocolSetTemplates\" where ", true};
constexpr ObjectStatement kProtocolNotifications{
    "select \"ObjectID\", \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" = ",
    false};

const std::vector<ObjectStatement> kTopLevelCategoryTheory = {
    kCategorySets,    kRecategorizedUrls,     kUnfilteredUrls, kCategorySetTemplates,
    kChildCategories, kCategoryNotifications, kKeywords,
};
const std::vector<ObjectStatement> kChildCategoryTheory = {
    kCategorySets, kRecategorizedUrls,    kUnfilteredUrls,
    kKeywords,     kCategorySetTemplates, kCategoryNotifications,
};
const std::vector<ObjectStatement> kProtocolTheory = {
    kProtocolSets,
    kProtocolSetTemplates,
    kProtocolNotifications,
};

// ---- Fact: the stored counts ------------------------------------------------
db::Sql ReferencesTo(const std::string& id) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Dst\" = ");
    sql.Id(id).Add(" order by \"Dst\" desc");
    return sql;
}

db::Sql ReferencesEitherWay(const std::string& id) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ");
    sql.Id(id).Add(" or \"Dst\" = ").Id(id).Add(" order by \"Dst\" desc");
    return sql;
}

// ---- Repair: the referrers of a category, each in column 0 ------------------
constexpr ObjectStatement kChildList{"select \"ObjectID\" from \"View_VTX_Categories\" where \"ParentID\" = ",
                                     false};
constexpr ObjectStatement kSetList{"select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" where ",
                                   true};
constexpr ObjectStatement kTemplateList{
    "select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySetTemplates\" where ", true};
constexpr ObjectStatement kRecategorizedUrlList{
    "select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kUnfilteredUrlList{
    "select \"ObjectID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kKeywordList{
    "select \"ObjectID\" from \"View_VTX_Keywords\" where \"CategoryID\" = ", false};
constexpr ObjectStatement kNotificationList{
    "select \"ObjectID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = ", false};

const std::vector<ObjectStatement> kTopLevelReferrers = {
    kChildList,         kSetList,     kTemplateList,     kRecategorizedUrlList,
    kUnfilteredUrlList, kKeywordList, kNotificationList,
};
const std::vector<ObjectStatement> kChildReferrers = {
    kSetList, kTemplateList, kRecategorizedUrlList, kUnfilteredUrlList, kKeywordList, kNotificationList,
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

    bool BalanceKnown() const { return theoryKnown && factKnown; }
    long long Balance() const { return theory + (holdsParentReference ? 1 : 0) - fact; }

    std::string TheoryText() const {
        if (!theoryKnown) return {};
        return (holdsParentReference ? "1 + " : "") + std::to_string(theory);
    }
    std::string FactText() const { return factKnown ? std::to_string(fact) : std::string(); }
    std::string BalanceText() const { return BalanceKnown() ? std::to_string(Balance()) : std::string(); }
    // Only a balance that could be formed decides the verdict.
    const char* Status() const { return BalanceKnown() && Balance() != 0 ? "Error" : "Ok"; }
};

// Runs the theory statements in order and counts their rows. When the first
// fails the others are not run; when any fails the theory is not known, as a
// partial count would show a wrong figure.
void CountTheory(db::Connection& db, const std::vector<ObjectStatement>& statements, ObjectFindings& object) {
    bool allSucceeded = true;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        db::Result rows = db.Query(Build(statements[i], object.objectId));
        if (!rows.TuplesOk()) {
            allSucceeded = false;
            if (i == 0) break;
            continue;
        }
        object.theory += rows.Rows();
    }
    object.theoryKnown = allSucceeded;
}

void CountFact(db::Connection& db, const db::Sql& statement, ObjectFindings& object) {
    db::Result rows = db.Query(statement);
    if (!rows.TuplesOk()) return;
    object.fact = SumCounts(rows);
    object.factKnown = true;
}

// One row of a list statement: "ObjectID", "Name", "ParentID", "ObjectPath".
ObjectFindings ReadListedObject(const db::Result& list, int row) {
    ObjectFindings object;
    object.objectId = list.Text(row, 0);
    object.name = model::DisplayName(list.Text(row, 1));
    object.parentId = list.Text(row, 2);
    object.path = list.Text(row, 3);
    return object;
}

// Asks for the insert Src -> Dst when the reference check finds no row.
void RepairIfMissing(db::Connection& db, const std::string& source, const std::string& destination,
                     std::vector<ReferencePair>& inserts) {
    db::Result check = db.Query(ReferenceBetween(source, destination));
    if (check.TuplesOk() && check.Rows() == 0) inserts.emplace_back(source, destination);
}

Finding RowOf(const ObjectFindings& object, const char* type, std::vector<ReferencePair> inserts) {
    return Finding{object.Status(),
                   {object.objectId, type, object.path, object.name, object.TheoryText(), object.FactText(),
                    object.BalanceText()},
                   std::move(inserts)};
}

}  // namespace

const AnalysisInfo kCategoriesProtocolsInfo{"Category/Protocol", &kColumns, &kColumns, kWidthReduction};

RunEnd AnalyzeCategoriesProtocols(AnalysisContext& ctx) {
    db::Connection& db = ctx.Db();
    long long done = 0;
    long long total = 0;

    // Category pass.
    {
        db::Result categories = db.Query(db::Sql(
            "select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from \"View_VTX_Categories\" "
            "order by \"ObjectID\" desc"));
        if (!categories.TuplesOk()) return ctx.ListFailure();
        const int count = categories.Rows();
        total += count;
        ctx.Sink().Progress(done, total);
        for (int row = 0; row < count; ++row) {
            ObjectFindings category = ReadListedObject(categories, row);
            const bool topLevel = category.parentId == model::kNoObject;
            category.holdsParentReference = !topLevel;

            CountTheory(db, topLevel ? kTopLevelCategoryTheory : kChildCategoryTheory, category);
            CountFact(db, topLevel ? ReferencesTo(category.objectId) : ReferencesEitherWay(category.objectId),
                      category);

            std::vector<ReferencePair> inserts;
            if (category.BalanceKnown() && category.Balance() != 0) {
                if (!topLevel) RepairIfMissing(db, category.objectId, category.parentId, inserts);
                for (const ObjectStatement& list : topLevel ? kTopLevelReferrers : kChildReferrers) {
                    db::Result referrers = db.Query(Build(list, category.objectId));
                    if (!referrers.TuplesOk()) continue;
                    std::vector<std::string> sources;
                    sources.reserve(static_cast<std::size_t>(referrers.Rows()));
                    for (int r = 0; r < referrers.Rows(); ++r) sources.push_back(referrers.Text(r, 0));
                    referrers.Release();
                    for (const std::string& source : sources) {
                        RepairIfMissing(db, source, category.objectId, inserts);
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
        db::Result protocols = db.Query(
            db::Sql("select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from \"View_VTX_Protocols\" "
                    "order by \"ObjectID\" desc"));
        if (!protocols.TuplesOk()) return ctx.ListFailure();
        const int count = protocols.Rows();
        total += count;
        ctx.Sink().Progress(done, total);
        for (int row = 0; row < count; ++row) {
            ObjectFindings protocol = ReadListedObject(protocols, row);
            // A protocol whose "ParentID" is 0 has no parent and so no reference of its own.
            protocol.holdsParentReference = protocol.parentId != model::kNoObject;

            CountTheory(db, kProtocolTheory, protocol);
            CountFact(db, ReferencesEitherWay(protocol.objectId), protocol);
            if (ctx.Stopped()) return ctx.StopReason();
            ctx.Sink().Add(RowOf(protocol, "protocol", {}));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

}  // namespace kestrane::analyses
