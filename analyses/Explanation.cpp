// Explanations of the rows of the Clients, Category/Protocol, Filters and
// internal error analyses. Each explanation decides its verdict the way its
// analysis decides the row, from the facts of one object, and adds what the
// row does not show: the objects behind the expected references, the stored
// rows marked against them, the repair and what it leaves.
#include "analyses/Explanation.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "analyses/ExplanationFacts.h"
#include "analyses/IdKey.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// ---- Texts -----------------------------------------------------------------------
// Every text of an explanation; the sentences are built from these alone.

namespace text {
// The marks MarkText returns. ExplanationText prints one of them at the end of a row's line,
// before any "ought to be" note.
constexpr const char* kExpected = "expected";
constexpr const char* kMissing = "missing";
constexpr const char* kUnexplained = "unexplained";

constexpr const char* kCategory = "Category";
constexpr const char* kProtocol = "Protocol";
constexpr const char* kDirectoryObject = "Directory object";
constexpr const char* kNetwork = "Network";
constexpr const char* kCategorySet = "Category set";
constexpr const char* kProtocolSet = "Protocol set";

// These fragments carry their own leading or trailing spaces and are joined without separators, so
// a space dropped here runs two words of a verdict together. A joined verdict reads: Category 12
// is named by 3 referrers but "References" counts 2 for it.
constexpr const char* kNamedBy = " is named by ";
constexpr const char* kReferrers = " referrers";
constexpr const char* kButCounts = " but \"References\" counts ";
constexpr const char* kAndCounts = " and \"References\" counts ";
constexpr const char* kForIt = " for it";
constexpr const char* kMissingRows = " expected row(s) missing";
constexpr const char* kUnexplainedRows = " row(s) not explained by any referrer";
constexpr const char* kWrongCountRows = " row(s) with a count other than expected";
// Used when the totals agree and only the comparison row by row finds a difference. The tally of
// the differing rows follows it after a colon.
constexpr const char* kButRowsDiffer = ", but its rows are not the ones its referrers imply";
constexpr const char* kButSetRowsDiffer = ", but its rows are not the ones its \"Entries\" imply";

constexpr const char* kNoRoleReference = " has no reference to its managing role ";
constexpr const char* kRoleReference = " refers to its managing role ";
// %R takes the rule's ID, and the policy's ID is appended after the text, which is why it ends in
// a space.
constexpr const char* kNoPolicyReference = "its client rule %R has no reference to its policy ";
constexpr const char* kPolicyReference = "its client rule %R refers to its policy ";
constexpr const char* kNoRule = "it has no client rule, so no policy reference is needed";

constexpr const char* kSetOught = " ought to hold ";
constexpr const char* kSetReferences = " references by its \"Entries\" and default disposition";
constexpr const char* kFromIt = " from it";
constexpr const char* kSetBalanced = " holds as many references as its \"Entries\" imply";
// First half of a clause that is completed by the number of wrong dispositions and then
// kSetDispositionsWrongEnd.
constexpr const char* kSetDispositionsWrong = ", but the stored count of ";
constexpr const char* kSetDispositionsWrongEnd = " of its dispositions differs from its use";
constexpr const char* kSetDispositionsRight = ", and each disposition is counted as used";
constexpr const char* kSetMisses = "; it does not list ";
constexpr const char* kCategoriesWord = " categories";
constexpr const char* kProtocolsWord = " protocols";
constexpr const char* kSetMissesNoError = ", which does not make it an error";

// Opens the verdict on an ID without a live version. The number of places, kPlacesName, the number
// of rows and kRowsWithIt are appended in that order.
constexpr const char* kNoLiveVersion = "ID %I has no live version, but ";
constexpr const char* kPlacesName = " place(s) name it and \"References\" holds ";
constexpr const char* kRowsWithIt = " row(s) with it";
constexpr const char* kLiveButWrongKind =
    "Object %I is live; it is reported because a place names it where an object of another kind belongs";

constexpr const char* kUnexplainedStay =
    "the %N unexplained row(s) stay: Kestrane does not delete references it cannot account for";
constexpr const char* kCountsStay = "the count of %N row(s) stays as it is: Kestrane does not change counts";
constexpr const char* kNoProtocolRepair =
    "Kestrane generates no repair for protocols: the %N missing row(s) stay missing";
constexpr const char* kNoFilterRepair = "the filter analysis generates no repair statements";
constexpr const char* kFilterRestore =
    "missing categories can be put back with the filter restore (double-click the row)";
// Ends in a colon because the places, joined by commas, are appended to it. The next sentence
// takes the rows in the same way.
constexpr const char* kScanChangesPlaces =
    "the internal error scan generates no repair: change by hand the place(s) that name ID %I: ";
constexpr const char* kScanLeavesRows =
    "the \"References\" row(s) that hold ID %I stay until changed by hand: ";
constexpr const char* kScanNothingNames =
    "the internal error scan generates no repair, and no place and no \"References\" row names ID %I";
constexpr const char* kNotLive = " (no live version)";

constexpr const char* kPlaceNames = " names it";
constexpr const char* kPlaceLists = " lists it";
constexpr const char* kPlaceHolds = " holds its digits as a number";
// For a template that ExplainCategoryProtocol could match with a stored row, so the referrer can
// be shown with an ID.
constexpr const char* kWhyPairedTemplate =
    "lists it in its \"Entries\" (a role names it as \"PSTemplateID\" and it holds a row to it)";
// For a template known only as part of a number. Its referrer line has no ID, and the missing row
// made for it has an empty source.
constexpr const char* kWhyAnonymousTemplate =
    "lists it in its \"Entries\" (its view shows no ID, and no stored row from a template a role names is "
    "left to stand for it)";
constexpr const char* kWhyParent = "its \"ParentID\" names it";
constexpr const char* kWhyEntries = "lists it in its \"Entries\"";
constexpr const char* kWhyCategoryId = "its \"CategoryID\" names it";
constexpr const char* kWhyProtocolId = "its \"ProtocolID\" names it";
constexpr const char* kWhyOwnParent = "refers to its parent ";
constexpr const char* kWhyRole = "is managed by role ";
constexpr const char* kWhyPolicy = "applies policy ";

// Filled key by key in ExplainFilter: %D the disposition, %U the pairs that use it, %F the default
// clause or nothing, %E the expected count, %S the stored count or "no row".
constexpr const char* kWrongDisposition =
    "disposition %D is used by %U entr(ies)%F, so \"References\" ought to count %E, but counts %S";
constexpr const char* kAndDefault = " and is the default";

constexpr const char* kHeadReferrers = "Expected referrers:";
constexpr const char* kHeadPlaces = "Places that name it:";
constexpr const char* kHeadReferences = "\"References\" rows (Src, Dst, Count):";
constexpr const char* kHeadMissed = "Not listed by the set:";
constexpr const char* kHeadDispositions = "Dispositions counted wrong:";
constexpr const char* kHeadRepair = "Repair:";
constexpr const char* kHeadNotFixed = "What the repair leaves:";
constexpr const char* kHeadQuery = "Query:";
// The parenthesis opened here is closed by ExplanationText after the expected count.
constexpr const char* kOughtToBe = " (ought to be ";
}  // namespace text

// Substitutes the first occurrence of a two-character key such as "%N"; the length 2 is fixed in
// the call below. A pattern without the key comes back unchanged. A sentence with several keys is
// filled by calling this once for each.
std::string Replace(std::string pattern, const char* key, const std::string& value) {
    const std::size_t at = pattern.find(key);
    if (at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

std::string Number(long long value) { return std::to_string(value); }

// IDs in the order of their values; a text that is no ID after every ID.
bool IdLess(const std::string& a, const std::string& b) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    const bool aId = ReadId(a, x) == IdText::Value;
    const bool bId = ReadId(b, y) == IdText::Value;
    // When just one text is an ID, that one goes first, whichever side it is on.
    if (aId != bId) return aId;
    if (aId && x != y) return x < y;
    // Reached by two texts that are no IDs and by two spellings of one value. Comparing the texts
    // keeps the order strict, so sorting stays well defined while different spellings still get a
    // fixed place.
    return a < b;
}

// Two texts name the same ID (as the server compares integers).
bool SameId(const std::string& a, const std::string& b) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    // The comparison by value needs both texts to be IDs. Otherwise just identical texts match, so
    // a text that is no ID can still match itself.
    if (ReadId(a, x) == IdText::Value && ReadId(b, y) == IdText::Value) return x == y;
    return a == b;
}

// The canonical text of an ID (as the server writes it); others unchanged.
std::string Canonical(const std::string& id) {
    std::int64_t value = 0;
    // RowLedger uses this text in its keys, and the name lookups use it too. Without it, two
    // spellings of one ID would become two different references.
    return ReadId(id, value) == IdText::Value ? std::to_string(value) : id;
}

// Lists the insert that repairs the missing reference Src -> Dst, as the
// repair script takes it: a reference with an end that names no object (0 in
// any spelling) or no decimal ID is never inserted, so it is not offered.
void AddRepair(Explanation& explanation, const std::string& source, const std::string& destination) {
    // A rejected pair loses only its statement. Its row stays in the explanation marked as
    // missing, and still counts in the tally.
    if (model::IsObjectId(source) && model::IsObjectId(destination))
        explanation.repair.push_back(InsertStatement(source, destination));
}

const char* ReferrerKindText(Referrers kind) {
    switch (kind) {
        case Referrers::CategorySets:
            return "category set";
        case Referrers::CategorySetTemplates:
            return "category set template";
        case Referrers::RecategorizedUrls:
            return "recategorized URL";
        case Referrers::UnfilteredUrls:
            return "unfiltered URL";
        case Referrers::Keywords:
            return "keyword";
        case Referrers::CategoryNotifications:
            return "category notification";
        case Referrers::ChildCategories:
            return "child category";
        case Referrers::ProtocolSets:
            return "protocol set";
        case Referrers::ProtocolSetTemplates:
            return "protocol set template";
        case Referrers::ProtocolNotifications:
            return "protocol notification";
    }
    // Reached only by a value outside the enumerators above. A new referrer kind needs its own
    // case, or its lines print without a kind.
    return "";
}

const char* ReferrerWhy(Referrers kind) {
    switch (kind) {
        case Referrers::ChildCategories:
            return text::kWhyParent;
        case Referrers::CategorySets:
        case Referrers::CategorySetTemplates:
        case Referrers::ProtocolSets:
        case Referrers::ProtocolSetTemplates:
            return text::kWhyEntries;
        case Referrers::ProtocolNotifications:
            return text::kWhyProtocolId;
        // Covers the kinds that hold a "CategoryID": recategorized URLs, unfiltered URLs, keywords
        // and category notifications. A new kind that links by another column needs a case of its
        // own, since it would otherwise be explained by "CategoryID".
        default:
            return text::kWhyCategoryId;
    }
}

// How reference rows sort: by Src, then by Dst, each an ID by its value (a
// text that is no ID after every ID); computed once per row.
struct RowOrder {
    struct End {
        // The defaulted comparison goes through the members in the order they are declared, so
        // this order is the sort order. False sorts before true, which puts the IDs ahead of texts
        // that are no IDs; the text then separates spellings of equal value.
        bool notId = false;
        std::int64_t value = 0;
        std::string text;
        auto operator<=>(const End&) const = default;
    };
    // Declared before the destination because the defaulted comparison takes the source first.
    // Swapping the two would sort rows by "Dst".
    End source;
    End destination;
    auto operator<=>(const RowOrder&) const = default;

    static End Of(const std::string& text) {
        End end;
        end.notId = ReadId(text, end.value) != IdText::Value;
        end.text = text;
        return end;
    }
    static RowOrder Of(const std::string& source, const std::string& destination) {
        return {Of(source), Of(destination)};
    }
};

// The expected reference rows of an object and the stored ones, marked.
class RowLedger {
  public:
    // Adds to the expectation of a pair instead of listing the pair twice. If three pairs of a
    // filter use disposition 5 and 5 is also the default, the calls with 3 and 1 leave a single
    // expected row with count 4. Expectations have to be complete before Mark compares them with
    // the stored rows.
    void Expect(const std::string& source, const std::string& destination, long long count) {
        // The position stored in the index is the size before the append below, hence the place
        // the new entry takes. Entries are only appended, so positions stay valid as the vector
        // grows.
        const auto [found, added] =
            m_index.try_emplace({Canonical(source), Canonical(destination)}, m_expected.size());
        if (!added) {
            m_expected[found->second].count += count;
            return;
        }
        // Keeps the canonical texts from the key, so a missing row is shown in canonical spelling
        // however the caller wrote its IDs.
        m_expected.push_back({found->first.first, found->first.second, count, false});
    }

    bool Expects(const std::string& source, const std::string& destination) const {
        // Answers from the expectations alone, whether or not a stored row has matched them. The
        // template pairing relies on this to pick out rows that no known referrer explains.
        return m_index.contains({Canonical(source), Canonical(destination)});
    }

    // Marks the stored rows; the expected ones no stored row matched become missing.
    std::vector<ExplainedRow> Mark(const std::vector<ReferenceRow>& stored) {
        // Sorts keys paired with positions, so the ID texts are read once for each row and not at
        // each comparison. The position also breaks ties, which leaves identical rows in the order
        // they were read.
        std::vector<std::pair<RowOrder, std::size_t>> order;
        order.reserve(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            order.emplace_back(RowOrder::Of(stored[i].source, stored[i].destination), i);
        std::sort(order.begin(), order.end());
        std::vector<ExplainedRow> rows;
        rows.reserve(stored.size() + m_expected.size());
        for (const auto& [key, at] : order) {
            const ReferenceRow& row = stored[at];
            // A row starts as unexplained with an expected count of 0 and is promoted below if an
            // expectation is still free for it.
            ExplainedRow marked{row.source, row.destination, row.count, 0, RowMark::Unexplained};
            const auto found = m_index.find({Canonical(row.source), Canonical(row.destination)});
            // An expectation can be used up by one stored row. If 10 -> 20 is stored twice and
            // expected once, the first row is marked expected and the second stays unexplained.
            // The matched flags persist in the ledger, so a second call to Mark would not give the
            // same result.
            if (found != m_index.end() && !m_expected[found->second].matched) {
                Entry& entry = m_expected[found->second];
                entry.matched = true;
                marked.expectedCount = entry.count;
                // The mark depends on the pair alone. A stored count of 3 where 1 is expected
                // still gives an expected row, and Tally reports the difference as a wrong count.
                marked.mark = RowMark::Expected;
            }
            rows.push_back(std::move(marked));
        }
        // Gathered after the loop over the stored rows, since only then is it known which
        // expectations stayed unmatched. They are sorted apart so that they follow the stored
        // rows.
        std::vector<std::pair<RowOrder, std::size_t>> missing;
        for (std::size_t i = 0; i < m_expected.size(); ++i) {
            if (!m_expected[i].matched)
                missing.emplace_back(RowOrder::Of(m_expected[i].source, m_expected[i].destination), i);
        }
        std::sort(missing.begin(), missing.end());
        for (const auto& [key, at] : missing) {
            const Entry& entry = m_expected[at];
            // The stored count stays empty because there is no row to read it from; the count to
            // aim for is in the expected count.
            rows.push_back({entry.source, entry.destination, {}, entry.count, RowMark::Missing});
        }
        return rows;
    }

  private:
    struct Entry {
        std::string source;
        std::string destination;
        long long count;
        bool matched;
    };
    // Holds the expectations in the order of their first mention. The index below maps a canonical
    // source and destination to a position in this vector, so removing or reordering entries would
    // break it.
    std::vector<Entry> m_expected;
    std::map<std::pair<std::string, std::string>, std::size_t> m_index;
};

struct RowTally {
    // A stored row with the right pair but another count goes into wrongCount, not here, so a row
    // falls under one heading at most. storedSum adds the counts of the stored rows, unexplained
    // ones included.
    long long missing = 0;
    long long unexplained = 0;
    long long wrongCount = 0;
    long long storedSum = 0;
};

RowTally Tally(const std::vector<ExplainedRow>& rows) {
    // Take an expected row of count 1 that is right, one that expects 1 but holds 3, an
    // unexplained row of 2 and a missing row. The result is missing 1, unexplained 1, wrongCount 1
    // and storedSum 6, as the missing row adds nothing to the sum.
    RowTally tally;
    for (const ExplainedRow& row : rows) {
        switch (row.mark) {
            case RowMark::Missing:
                ++tally.missing;
                break;
            case RowMark::Unexplained:
                ++tally.unexplained;
                tally.storedSum += model::ReadCount(row.count);
                break;
            case RowMark::Expected:
                if (model::ReadCount(row.count) != row.expectedCount) ++tally.wrongCount;
                tally.storedSum += model::ReadCount(row.count);
                break;
        }
    }
    return tally;
}

// Whether the stored rows disagree with the expected ones, whatever their sums.
bool RowsDiffer(const RowTally& tally) {
    return tally.missing > 0 || tally.unexplained > 0 || tally.wrongCount > 0;
}

// "2 expected row(s) missing, 1 row(s) not explained by any referrer".
std::string TallyText(const RowTally& tally) {
    // Only the nonzero figures are written, so the text is empty when the rows agree. Callers that
    // cannot rule this out test for it before adding a colon.
    std::vector<std::string> parts;
    if (tally.missing > 0) parts.push_back(Number(tally.missing) + text::kMissingRows);
    if (tally.unexplained > 0) parts.push_back(Number(tally.unexplained) + text::kUnexplainedRows);
    if (tally.wrongCount > 0) parts.push_back(Number(tally.wrongCount) + text::kWrongCountRows);
    return model::Join(parts, ", ");
}

// Fills in names for referrers and missed members with a single lookup. It has to run after both
// lists are complete, which is why each explanation calls it last.
void AddNames(ExplanationFacts& facts, Explanation& explanation) {
    std::vector<std::string> ids;
    for (const ExplainedReferrer& referrer : explanation.referrers) ids.push_back(referrer.id);
    for (const NamedId& member : explanation.missedMembers) ids.push_back(member.id);
    std::map<std::string, std::string> names;
    // Names are an extra: if they cannot be read, the explanation stands with its IDs alone.
    if (!facts.Names(ids, names)) return;
    for (ExplainedReferrer& referrer : explanation.referrers) {
        // The map is searched by canonical text, since a referrer's ID may be spelled as some
        // column holds it.
        const auto found = names.find(Canonical(referrer.id));
        if (found != names.end()) referrer.name = found->second;
    }
    for (NamedId& member : explanation.missedMembers) {
        const auto found = names.find(Canonical(member.id));
        if (found != names.end()) member.name = found->second;
    }
}

// Covers the differences that get no repair whatever the object is. Missing rows are left to the
// callers, because their repair depends on the kind of object.
void AddNotFixed(const RowTally& tally, Explanation& explanation) {
    if (tally.unexplained > 0)
        explanation.notFixed.push_back(Replace(text::kUnexplainedStay, "%N", Number(tally.unexplained)));
    if (tally.wrongCount > 0)
        explanation.notFixed.push_back(Replace(text::kCountsStay, "%N", Number(tally.wrongCount)));
}

// ---- Category/Protocol -------------------------------------------------------------

bool ExplainCategoryProtocol(ExplanationFacts& facts, const std::string& id, Explanation& explanation,
                             Depth depth) {
    ListedObject object;
    ObjectKind kind = ObjectKind::Category;
    // The ID is tried as a category first and as a protocol only if there is no such category. A
    // failed read ends the attempt, since it does not show that the category is absent.
    switch (facts.Listed(ObjectKind::Category, id, object)) {
        case Answer::Failed:
            return false;
        case Answer::None:
            kind = ObjectKind::Protocol;
            // An ID that is neither category nor protocol ends here with the same false as a
            // failed read.
            if (facts.Listed(ObjectKind::Protocol, id, object) != Answer::Found) return false;
            break;
        case Answer::Found:
            break;
    }
    const bool category = kind == ObjectKind::Category;
    const bool holdsParentReference = object.parentId != model::kNoObject;
    // Only a category can be top level. A protocol without a parent keeps its rows in both
    // directions, as a child category does.
    const bool topLevel = category && !holdsParentReference;
    const std::string& objectId = object.objectId;

    RowLedger ledger;
    if (holdsParentReference) {
        explanation.referrers.push_back(
            {category ? "category" : "protocol", objectId, {}, text::kWhyOwnParent + object.parentId});
        // The one expected row that starts at the object itself. It is not counted in referrers,
        // so it is added separately when the theory is formed.
        ledger.Expect(objectId, object.parentId, 1);
    }
    long long referrers = 0;
    // The protocol set templates that list the protocol, known by number only.
    long long templates = 0;
    // The kind of object picks the list of referrer kinds to ask about, and top-level and child
    // categories have separate lists.
    for (const Referrers referrerKind :
         category ? (topLevel ? kTopLevelReferrers : kChildReferrers) : kProtocolReferrers) {
        std::vector<std::string> ids;
        // One unreadable kind ends the explanation, because a count without it would look like a
        // shortage of referrers.
        if (!facts.ReferrersOf(referrerKind, objectId, ids)) return false;
        if (referrerKind == Referrers::ProtocolSetTemplates) {
            // Only the number of entries is used. The templates count as referrers at once, while
            // their expected rows have to wait for the pairing with stored rows further down.
            templates = std::ssize(ids);
            referrers += templates;
            continue;
        }
        std::sort(ids.begin(), ids.end(), IdLess);
        for (const std::string& referrer : ids) {
            explanation.referrers.push_back(
                {ReferrerKindText(referrerKind), referrer, {}, ReferrerWhy(referrerKind)});
            // If one object turns up twice as a referrer, the ledger expects one row with count 2,
            // and both uses still count in the theory.
            ledger.Expect(referrer, objectId, 1);
            ++referrers;
        }
    }

    std::vector<ReferenceRow> stored;
    if (!facts.ReferencesOf(objectId, stored)) return false;
    // A top-level category's fact counts only the references to it.
    if (topLevel) {
        std::erase_if(stored, [&](const ReferenceRow& row) { return !SameId(row.destination, objectId); });
    }
    // Which template lists the protocol the view does not tell. A stored row
    // to it from an object that a role names as its protocol set template
    // stands for one of the templates that list it, in the order of the
    // rows' sources, as long as such templates are left; the templates left
    // over have a missing row from a template the database does not name.
    if (templates > 0) {
        // Suppose three templates list protocol 500 and unexplained rows to it come from 40, 41
        // and 42, where roles name 40 and 42 as their template. Then 40 and 42 each stand for a
        // template, 41 stays unexplained, and the one template left over becomes a missing row
        // without a source.
        std::vector<std::string> sources;
        for (const ReferenceRow& row : stored) {
            // Rows already explained by a known referrer are left out, so they cannot use up a
            // template as well.
            if (SameId(row.destination, objectId) && !ledger.Expects(row.source, objectId))
                sources.push_back(row.source);
        }
        std::sort(sources.begin(), sources.end(), IdLess);
        for (const std::string& source : sources) {
            if (templates == 0) break;
            std::vector<std::string> roles;
            // Asks which roles name the source as their protocol set template; an answer without
            // roles leaves the row to be marked as unexplained.
            if (!facts.LinkedFrom(Link::RoleProtocolTemplate, source, roles)) return false;
            if (roles.empty()) continue;
            explanation.referrers.push_back(
                {ReferrerKindText(Referrers::ProtocolSetTemplates), source, {}, text::kWhyPairedTemplate});
            ledger.Expect(source, objectId, 1);
            --templates;
        }
    }
    // Comes after the pairing, because a row given to a template must be expected by now to be
    // marked so.
    explanation.references = ledger.Mark(stored);
    for (long long left = 0; left < templates; ++left) {
        explanation.referrers.push_back(
            {ReferrerKindText(Referrers::ProtocolSetTemplates), {}, {}, text::kWhyAnonymousTemplate});
        // Appended past the ledger, which could not tell several rows with an empty source apart
        // and would merge them into one. They have to be in the list before the tally is taken, or
        // the missing count would leave them out.
        explanation.references.push_back({{}, objectId, {}, 1, RowMark::Missing});
    }
    const RowTally tally = Tally(explanation.references);

    // Here referrers still holds the full number of templates, paired or not. With four referrers
    // and a parent the theory is 5.
    const long long theory = referrers + (holdsParentReference ? 1 : 0);
    const long long balance = theory - tally.storedSum;
    // A zero balance can hide two errors that cancel out: a missing row expected once and an
    // unexplained row with count 1 leave the sums equal. Only the deep check reports this as an
    // error; otherwise the status stays Ok, though the marked rows still show the difference.
    const bool rowsDiffer = depth == Depth::Deep && balance == 0 && RowsDiffer(tally);
    const bool error = balance != 0 || rowsDiffer;
    explanation.status = error ? "Error" : "Ok";
    // The number given is the theory, so the object's own reference to its parent is included in
    // it.
    explanation.verdict = std::string(category ? text::kCategory : text::kProtocol) + " " + objectId +
                          text::kNamedBy + Number(theory) + text::kReferrers +
                          (balance != 0 ? text::kButCounts : text::kAndCounts) + Number(tally.storedSum) +
                          text::kForIt;
    if (rowsDiffer) explanation.verdict += text::kButRowsDiffer;
    if (error) {
        const std::string parts = TallyText(tally);
        if (!parts.empty()) explanation.verdict += ": " + parts;
    }

    // Statements are offered only along with an error status. A protocol gets the sentence about
    // its missing rows below instead.
    if (error && category) {
        for (const ExplainedRow& row : explanation.references) {
            if (row.mark == RowMark::Missing) AddRepair(explanation, row.source, row.destination);
        }
    }
    if (error) {
        if (!category && tally.missing > 0)
            explanation.notFixed.push_back(Replace(text::kNoProtocolRepair, "%N", Number(tally.missing)));
        AddNotFixed(tally, explanation);
    }
    // Uses the same restriction as the verdict: only rows to a top-level category, rows in both
    // directions for other objects. The two must change together, or the query would show rows the
    // verdict did not count.
    explanation.query =
        std::string("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where ") +
        (topLevel ? "\"Dst\" = " + objectId : "\"Src\" = " + objectId + " or \"Dst\" = " + objectId) +
        " order by \"Src\", \"Dst\"";
    explanation.objectId = objectId;
    AddNames(facts, explanation);
    return true;
}

// ---- Clients -----------------------------------------------------------------------

// The stored row `source` -> `destination` among `rows`, if any.
const ReferenceRow* StoredPair(const std::vector<ReferenceRow>& rows, const std::string& source,
                               const std::string& destination) {
    // Returns the first match as a pointer into the caller's vector, so that vector must outlive
    // the pointer and stay unchanged while it is in use.
    for (const ReferenceRow& row : rows) {
        if (SameId(row.source, source) && SameId(row.destination, destination)) return &row;
    }
    return nullptr;
}

bool ExplainClient(ExplanationFacts& facts, const std::string& id, Explanation& explanation) {
    ClientKind kind = ClientKind::Directory;
    ExplainedClient client;
    if (facts.Client(id, kind, client) != Answer::Found) return false;
    // A client without a rule is a normal case and only drops the policy part below. A failed read
    // is kept apart from it, as it would otherwise be told as "no client rule".
    ClientRuleRow rule;
    const Answer ruleAnswer = facts.Rule(client.ruleId, rule);
    if (ruleAnswer == Answer::Failed) return false;
    const bool hasRule = ruleAnswer == Answer::Found;

    const char* kindText = kind == ClientKind::Directory ? text::kDirectoryObject : text::kNetwork;
    // The client and its rule are the sources of the expected references here, unlike in the
    // category analysis, where most referrers point at the explained object.
    explanation.referrers.push_back({kind == ClientKind::Directory ? "directory object" : "network",
                                     client.objectId,
                                     {},
                                     text::kWhyRole + client.roleId});
    if (hasRule)
        explanation.referrers.push_back({"client rule", rule.objectId, {}, text::kWhyPolicy + rule.policyId});

    std::vector<ReferenceRow> around;
    std::vector<ReferenceRow> stored;
    if (!facts.ReferencesOf(client.objectId, around)) return false;
    // Of the rows around the client only the one to its managing role is judged; the others do not
    // appear in the explanation.
    const ReferenceRow* roleRow = StoredPair(around, client.objectId, client.roleId);
    if (roleRow != nullptr) stored.push_back(*roleRow);
    const ReferenceRow* policyRow = nullptr;
    // Declared outside the block because policyRow points into it and is used until the verdict is
    // written.
    std::vector<ReferenceRow> aroundRule;
    if (hasRule) {
        if (!facts.ReferencesOf(rule.objectId, aroundRule)) return false;
        policyRow = StoredPair(aroundRule, rule.objectId, rule.policyId);
        if (policyRow != nullptr && !(roleRow != nullptr && SameId(roleRow->source, policyRow->source) &&
                                      SameId(roleRow->destination, policyRow->destination)))
            stored.push_back(*policyRow);
    }

    // Whether the role (the policy) the client names has a live version; a
    // link of 0 names nothing and is not asked about.
    auto live = [&](const std::string& linked, bool& dead) {
        dead = false;
        if (!model::IsObjectId(linked)) return true;
        const Answer answer = facts.Live(linked);
        dead = answer == Answer::None;
        return answer != Answer::Failed;
    };
    bool roleDead = false;
    bool policyDead = false;
    if (!live(client.roleId, roleDead)) return false;
    if (hasRule && !live(rule.policyId, policyDead)) return false;

    // Any count, 0 included, makes a client's reference present: a stored
    // row expects the count it has. A stored row to an object without a live
    // version is one that no live object explains, as the internal error
    // scan says of it; the analysis still counts it as present.
    std::vector<ExplainedRow> rows;
    // Turns one link of the client into one marked row. The row pointer decides whether the
    // reference is present, and dead changes only the mark of a row that is.
    auto addRow = [&](const std::string& source, const std::string& destination, const ReferenceRow* row,
                      bool dead) {
        if (row != nullptr && dead) {
            // Keeps the stored count and expects 0, and offers no statement. The status does not
            // change either, since it looks only at whether the row exists.
            rows.push_back({row->source, row->destination, row->count, 0, RowMark::Unexplained});
        } else if (row != nullptr) {
            // The expected count is taken from the row itself, so ExplanationText adds no "ought
            // to be" to it.
            rows.push_back(
                {row->source, row->destination, row->count, model::ReadCount(row->count), RowMark::Expected});
        } else {
            rows.push_back({Canonical(source), Canonical(destination), {}, 1, RowMark::Missing});
            AddRepair(explanation, source, destination);
        }
    };
    addRow(client.objectId, client.roleId, roleRow, roleDead);
    if (hasRule) addRow(rule.objectId, rule.policyId, policyRow, policyDead);
    // The stored rows first, in the query's order, then the missing ones.
    std::stable_sort(rows.begin(), rows.end(), [](const ExplainedRow& a, const ExplainedRow& b) {
        // If just one of the two rows is missing, the stored one goes first.
        if ((a.mark == RowMark::Missing) != (b.mark == RowMark::Missing)) return b.mark == RowMark::Missing;
        // Compares by value before ordering, so two spellings of one source do not decide the
        // order ahead of the destinations.
        if (!SameId(a.source, b.source)) return IdLess(a.source, b.source);
        return IdLess(a.destination, b.destination);
    });
    explanation.references = std::move(rows);

    const bool roleMissing = roleRow == nullptr;
    const bool policyMissing = hasRule && policyRow == nullptr;
    // Only an absent row makes an error. A client whose role has no live version but whose row is
    // stored stays Ok, with the remark in the verdict.
    explanation.status = roleMissing || policyMissing ? "Error" : "Ok";
    std::string verdict = std::string(kindText) + " " + client.objectId +
                          (roleMissing ? text::kNoRoleReference : text::kRoleReference) + client.roleId +
                          (roleDead ? text::kNotLive : "") + ", and ";
    if (hasRule) {
        verdict +=
            Replace(policyMissing ? text::kNoPolicyReference : text::kPolicyReference, "%R", rule.objectId) +
            rule.policyId + (policyDead ? text::kNotLive : "");
    } else {
        verdict += text::kNoRule;
    }
    explanation.verdict = std::move(verdict);

    // Asks for exactly the judged pairs, not for the wider set of rows read around the client and
    // its rule.
    std::string query =
        "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where (\"Src\" = " + client.objectId +
        " and \"Dst\" = " + client.roleId + ")";
    if (hasRule) query += " or (\"Src\" = " + rule.objectId + " and \"Dst\" = " + rule.policyId + ")";
    explanation.query = query + " order by \"Src\", \"Dst\"";
    explanation.objectId = client.objectId;
    AddNames(facts, explanation);
    return true;
}

// ---- Filters -----------------------------------------------------------------------

bool ExplainFilter(ExplanationFacts& facts, const std::string& id, Explanation& explanation, Depth depth) {
    ObjectKind memberKind = ObjectKind::Category;
    ExplainedSet set;
    // Also sets memberKind, which tells category sets from protocol sets for the rest of the
    // function.
    if (facts.Set(id, memberKind, set) != Answer::Found) return false;
    const bool categories = memberKind == ObjectKind::Category;
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    // From here on the members and the dispositions of the entries are separate lists. Repeated
    // values matter in both: each one adds to the theory and to an expected count.
    model::SplitEntryPairs(set.entries, members, dispositions);
    const bool hasDefault = set.defaultDispId != model::kNoObject;

    std::vector<ReferenceRow> stored;
    if (!facts.ReferencesOf(set.objectId, stored)) return false;
    // Only references that start at the set follow from its entries, so rows from other objects to
    // the set are dropped before anything is summed.
    std::erase_if(stored, [&](const ReferenceRow& row) { return !SameId(row.source, set.objectId); });

    // The analysis' figures: one reference per member and per pair's
    // disposition, and for the default disposition its stored count less
    // the pairs that use it.
    long long theory = std::ssize(members) + std::ssize(dispositions);
    long long defaultUses = 0;
    for (const std::string& disposition : dispositions) {
        if (disposition == set.defaultDispId) ++defaultUses;
    }
    const ReferenceRow* defaultRow =
        hasDefault ? StoredPair(stored, set.objectId, set.defaultDispId) : nullptr;
    // The stored count of the default enters both theory and fact and cancels out. In the example
    // above a count of 9 would give 13 on both sides, so the balance cannot show a wrong count
    // there; the check of the dispositions below does.
    if (defaultRow != nullptr) theory += model::ReadCount(defaultRow->count) - defaultUses;
    long long fact = 0;
    for (const ReferenceRow& row : stored) fact += model::ReadCount(row.count);
    const long long balance = theory - fact;

    std::map<std::string, long long> uses;
    for (const std::string& disposition : dispositions) ++uses[disposition];
    int dispositionErrors = 0;
    // Run only when the sums agree. With an uneven balance the set is in error already, and
    // dispositionErrors stays 0.
    if (balance == 0) {
        // The stored counts of the references to non-members, as the
        // analysis' statement reads them; that statement is not valid
        // without members, or with one that is no decimal ID.
        std::map<std::string, long long> nonMembers;
        // If the list is not valid, nonMembers stays empty and each disposition in use is counted
        // as an error below.
        if (model::IsDecimalIntegerList(model::Join(members, ","))) {
            std::set<std::string> memberIds;
            for (const std::string& member : members) memberIds.insert(Canonical(member));
            for (const ReferenceRow& row : stored) {
                // Spelling does not matter when members are sorted out here, but the map is keyed
                // by the destination as it is stored. The first row for a destination is the one
                // that is kept.
                if (!memberIds.contains(Canonical(row.destination)))
                    nonMembers.emplace(row.destination, model::ReadCount(row.count));
            }
        }
        for (const auto& [disposition, count] : uses) {
            // The default disposition holds one reference more than its uses. In the example,
            // disposition 1 is used twice and expects 3, so a stored 9 is one error. A default
            // that no pair uses is not looked at in this loop.
            const long long expected = count + (hasDefault && disposition == set.defaultDispId ? 1 : 0);
            const auto found = nonMembers.find(disposition);
            if (found == nonMembers.end() || found->second != expected) ++dispositionErrors;
        }
    }

    RowLedger ledger;
    for (const std::string& member : members) ledger.Expect(set.objectId, member, 1);
    for (const auto& [disposition, count] : uses) ledger.Expect(set.objectId, disposition, count);
    // Adds to the entry of the default if pairs use it too, and makes a new one with count 1 if
    // none does.
    if (hasDefault) ledger.Expect(set.objectId, set.defaultDispId, 1);
    explanation.references = ledger.Mark(stored);
    const RowTally tally = Tally(explanation.references);
    // Asked only when both coarser checks have passed, so the verdict does not report the same
    // difference twice.
    const bool rowsDiffer =
        depth == Depth::Deep && balance == 0 && dispositionErrors == 0 && RowsDiffer(tally);
    const bool error = balance != 0 || dispositionErrors != 0 || rowsDiffer;

    // Each disposition whose stored count differs from its use.
    std::map<std::string, long long> allUses = uses;
    // Adds the default with no uses only if no pair uses it; emplace leaves an existing count
    // alone. An unused default thus expects one reference.
    if (hasDefault) allUses.emplace(set.defaultDispId, 0);
    for (const auto& [disposition, count] : allUses) {
        const bool isDefault = hasDefault && disposition == set.defaultDispId;
        const long long expected = count + (isDefault ? 1 : 0);
        const ReferenceRow* row = StoredPair(stored, set.objectId, disposition);
        const long long storedCount = row == nullptr ? 0 : model::ReadCount(row->count);
        // This list does not depend on the balance. It can therefore name dispositions when the
        // verdict speaks only of the sums, or when the status is Ok.
        if (row != nullptr && storedCount == expected) continue;
        std::string line = Replace(text::kWrongDisposition, "%D", disposition);
        line = Replace(line, "%U", Number(count));
        line = Replace(line, "%F", isDefault ? text::kAndDefault : "");
        line = Replace(line, "%E", Number(expected));
        explanation.wrongDispositions.push_back(Replace(line, "%S", row == nullptr ? "no row" : row->count));
    }

    std::vector<std::string> all;
    // If the objects cannot be read, the list of missed members stays empty and the rest of the
    // explanation still holds. Missed members do not affect the status.
    if (facts.AllObjects(memberKind, all)) {
        std::vector<std::string> missed;
        model::ItemsMissingFrom(all, members, missed);
        for (std::string& member : missed) explanation.missedMembers.push_back({std::move(member), {}});
    }

    explanation.status = error ? "Error" : "Ok";
    std::string verdict =
        std::string(categories ? text::kCategorySet : text::kProtocolSet) + " " + set.objectId;
    // The sums are told only when they differ. Otherwise the verdict states that they agree and
    // goes on to the dispositions, then to the rows.
    if (balance != 0) {
        verdict += text::kSetOught + Number(theory) + text::kSetReferences + text::kButCounts + Number(fact) +
                   text::kFromIt;
        const std::string parts = TallyText(tally);
        if (!parts.empty()) verdict += ": " + parts;
    } else {
        verdict += text::kSetBalanced;
        verdict += dispositionErrors != 0 ? text::kSetDispositionsWrong + Number(dispositionErrors) +
                                                text::kSetDispositionsWrongEnd
                                          : std::string(text::kSetDispositionsRight);
        // No test for an empty tally is needed, since rowsDiffer is true only if at least one of
        // its figures is above zero.
        if (rowsDiffer) verdict += text::kButSetRowsDiffer + std::string(": ") + TallyText(tally);
    }
    if (!explanation.missedMembers.empty()) {
        verdict += text::kSetMisses + Number(std::ssize(explanation.missedMembers)) +
                   (categories ? text::kCategoriesWord : text::kProtocolsWord);
        // Said only of a set without errors, where a list of missing members could be mistaken for
        // the reason of one.
        if (!error) verdict += text::kSetMissesNoError;
    }
    explanation.verdict = std::move(verdict);
    if (error) {
        explanation.notFixed.push_back(text::kNoFilterRepair);
        AddNotFixed(tally, explanation);
    }
    // Offered whenever a category set misses members, even with status Ok; protocol sets do not
    // get this advice.
    if (categories && !explanation.missedMembers.empty())
        explanation.notFixed.push_back(text::kFilterRestore);
    explanation.query =
        "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + set.objectId +
        " order by \"Src\", \"Dst\"";
    explanation.objectId = set.objectId;
    AddNames(facts, explanation);
    return true;
}

// ---- Internal error scan ------------------------------------------------------------

// A link column of the policy views (besides "References"): the columns the
// scan finds IDs in and every other column that names an object, the kind of
// object that holds it, and how its rows are found.
struct ScannedColumn {
    // The kind, view and column are texts for the reader. The read itself is chosen by the members
    // below, so a new entry in the table must have both parts agree.
    const char* kind;
    const char* view;
    const char* column;
    // Selects the read: true uses referrers with ReferrersOf, false uses link with LinkedFrom. The
    // unused one is left at its zero value, which may equal a real enumerator, so it must not be
    // looked at without testing this flag first.
    bool byReferrers;
    Referrers referrers;
    Link link;
};

// In the order of the explanation.
constexpr ScannedColumn kScannedColumns[] = {
    {"child category", "View_VTX_Categories", "ParentID", true, Referrers::ChildCategories, {}},
    {"category set", "View_VTX_CategorySets", "Entries", false, {}, Link::CategorySetEntries},
    {"category set", "View_VTX_CategorySets", "DefaultDispID", false, {}, Link::CategorySetDefault},
    {"category set template",
     "View_VTX_CategorySetTemplates",
     "Entries",
     true,
     Referrers::CategorySetTemplates,
     {}},
    {"recategorized URL", "View_VTX_RecategorizedUrls", "CategoryID", true, Referrers::RecategorizedUrls, {}},
    {"unfiltered URL", "View_VTX_UnfilteredUrls", "CategoryID", true, Referrers::UnfilteredUrls, {}},
    {"keyword", "View_VTX_Keywords", "CategoryID", true, Referrers::Keywords, {}},
    {"category notification",
     "View_VTX_CategoryNotifications",
     "CategoryID",
     true,
     Referrers::CategoryNotifications,
     {}},
    {"child protocol", "View_VTX_Protocols", "ParentID", false, {}, Link::ChildProtocols},
    {"protocol set", "View_VTX_ProtocolSets", "Entries", false, {}, Link::ProtocolSetEntries},
    {"protocol set", "View_VTX_ProtocolSets", "DefaultDispID", false, {}, Link::ProtocolSetDefault},
    {"protocol set template",
     "View_VTX_ProtocolSetTemplates",
     "Entries",
     true,
     Referrers::ProtocolSetTemplates,
     {}},
    {"protocol notification",
     "View_VTX_ProtocolNotifications",
     "ProtocolID",
     true,
     Referrers::ProtocolNotifications,
     {}},
    {"policy period", "View_VTX_PolicyPeriods", "TargetID", false, {}, Link::PeriodTarget},
    {"policy period", "View_VTX_PolicyPeriods", "TrafficID", false, {}, Link::PeriodTraffic},
    {"role", "View_VTX_Roles", "CSTemplateID", false, {}, Link::RoleCategoryTemplate},
    {"role", "View_VTX_Roles", "PSTemplateID", false, {}, Link::RoleProtocolTemplate},
    {"role", "View_VTX_Roles", "CatsToRCs", false, {}, Link::RoleCatsToRCs},
    {"client rule", "View_VTX_ClientRules", "PolicyID", false, {}, Link::RulePolicy},
    {"directory object", "View_VTX_DirectoryObjects", "ManagingRoleID", false, {}, Link::DirectoryObjectRole},
    {"directory object", "View_VTX_DirectoryObjects", "ClientRuleID", false, {}, Link::DirectoryObjectRule},
    {"network", "View_VTX_Networks", "ManagingRoleID", false, {}, Link::NetworkRole},
    {"network", "View_VTX_Networks", "ClientRuleID", false, {}, Link::NetworkRule},
    {"file extension set", "View_VTX_FileExtensionSets", "FileTypeID", false, {}, Link::FileTypes},
    {"global context", "View_GlobalContext", "Extensions", false, {}, Link::GlobalExtensions},
};

// The "Entries" of a category set or protocol set, which the scan checks
// pair by pair.
bool SetEntries(const ScannedColumn& column) {
    // The flag is tested first because link means nothing in an entry read by referrers. Set
    // templates therefore do not count as set entries, although their column has the same name.
    return !column.byReferrers &&
           (column.link == Link::CategorySetEntries || column.link == Link::ProtocolSetEntries);
}

// Where a place names the ID: ""View_VTX_Keywords"."CategoryID" names it".
std::string ColumnWhy(const ScannedColumn& column) {
    // The view is held as a string_view so that == compares the characters and not the pointers.
    // ExplainInternal also uses the finished text to recognize the referrers of a column, so it
    // must stay different for each view and column.
    const std::string_view name = column.column;
    return std::string("\"") + column.view + "\".\"" + column.column + "\"" +
           (name == "Entries"                             ? text::kPlaceLists
            : name == "CatsToRCs" || name == "Extensions" ? text::kPlaceHolds
                                                          : text::kPlaceNames);
}

// "client rule 7001 ("View_VTX_ClientRules"."PolicyID")"; a place whose view
// shows no ID by its kind alone.
std::string PlaceText(const ScannedColumn& column, const std::string& id) {
    return std::string(column.kind) + (id.empty() ? "" : " " + id) + " (\"" + column.view + "\".\"" +
           column.column + "\")";
}

bool ExplainInternal(ExplanationFacts& facts, const std::string& id, Explanation& explanation) {
    std::int64_t value = 0;
    // An ID that cannot be read as a number is refused before any query. From here on the
    // canonical spelling is used, in the lookups and in the text of the query.
    if (ReadId(id, value) != IdText::Value) return false;
    const std::string objectId = std::to_string(value);
    const Answer live = facts.Live(objectId);
    if (live == Answer::Failed) return false;

    // Every place that holds a link, by its view and column.
    std::vector<std::string> places;
    // Goes through the columns in table order, which becomes the order of the explanation. An
    // object that names the ID in two columns is listed once for each, since each place has to be
    // changed separately. One failed read ends it, as a partial list of places would mislead.
    for (const ScannedColumn& column : kScannedColumns) {
        std::vector<std::string> ids;
        const bool read = column.byReferrers ? facts.ReferrersOf(column.referrers, objectId, ids)
                                             : facts.LinkedFrom(column.link, objectId, ids);
        if (!read) return false;
        std::sort(ids.begin(), ids.end(), IdLess);
        for (const std::string& referrer : ids) {
            explanation.referrers.push_back({column.kind, referrer, {}, ColumnWhy(column)});
            places.push_back(PlaceText(column, referrer));
        }
    }
    std::vector<ReferenceRow> stored;
    if (!facts.ReferencesOf(objectId, stored)) return false;
    // Left empty for an ID without a live version, so Mark finds no match and leaves its rows
    // unexplained. For a live object the stored rows themselves are the expectation.
    RowLedger ledger;
    // A live object's rows are the other analyses' to judge; the rows of an
    // ID without a live version are explained by nothing.
    if (live == Answer::Found) {
        for (const ReferenceRow& row : stored)
            ledger.Expect(row.source, row.destination, model::ReadCount(row.count));
    }
    explanation.references = ledger.Mark(stored);

    std::map<std::string, std::string> names;
    // The names serve here as a test of whether the ID is still known, not for display; AddNames
    // reads the ones to show at the end.
    facts.Names({objectId}, names);
    // A set entry naming a missing member is an error however the ID looks
    // up; a dangling ID is one when "VersionedObjects" still knows it.
    bool inSetEntries = false;
    for (const ScannedColumn& column : kScannedColumns) {
        if (!SetEntries(column)) continue;
        const std::string why = ColumnWhy(column);
        // Finds the entries of sets by comparing the reason texts, which works because each
        // referrer got its text from the same ColumnWhy call in the loop above.
        inSetEntries = inSetEntries || std::any_of(explanation.referrers.begin(), explanation.referrers.end(),
                                                   [&](const ExplainedReferrer& r) { return r.why == why; });
    }
    // The "--" status stands for an ID that is neither known by name nor used in a set's entries.
    // DeepError does not take it for an error.
    explanation.status = names.contains(objectId) || inSetEntries ? "Error" : "--";
    if (live == Answer::Found) {
        explanation.verdict = Replace(text::kLiveButWrongKind, "%I", objectId);
    } else {
        explanation.verdict = Replace(text::kNoLiveVersion, "%I", objectId) +
                              Number(std::ssize(explanation.referrers)) + text::kPlacesName +
                              Number(std::ssize(explanation.references)) + text::kRowsWithIt;
    }
    // The advice names every place and every row to change by hand.
    std::vector<std::string> rows;
    for (const ExplainedRow& row : explanation.references)
        rows.push_back(row.source + " -> " + row.destination);
    // Places and rows get separate sentences, because an ID can be left in one without the other.
    // The third sentence appears only if both lists are empty.
    if (!places.empty())
        explanation.notFixed.push_back(Replace(text::kScanChangesPlaces, "%I", objectId) +
                                       model::Join(places, ", "));
    if (!rows.empty())
        explanation.notFixed.push_back(Replace(text::kScanLeavesRows, "%I", objectId) +
                                       model::Join(rows, ", "));
    if (places.empty() && rows.empty())
        explanation.notFixed.push_back(Replace(text::kScanNothingNames, "%I", objectId));
    explanation.query =
        "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + objectId +
        " or \"Dst\" = " + objectId + " order by \"Src\", \"Dst\"";
    explanation.objectId = objectId;
    AddNames(facts, explanation);
    return true;
}

}  // namespace

const char* MarkText(RowMark mark) {
    switch (mark) {
        case RowMark::Expected:
            return text::kExpected;
        case RowMark::Missing:
            return text::kMissing;
        case RowMark::Unexplained:
            return text::kUnexplained;
    }
    return "";
}

// Puts both texts into the statement as they are, without quotes or checks. The caller has to make
// sure they are object IDs, as AddRepair does with IsObjectId.
std::string InsertStatement(const std::string& source, const std::string& destination) {
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source + ", " + destination +
           ", 1);";
}

bool Explain(ExplanationFacts& facts, Explained analysis, const std::string& objectId,
             Explanation& explanation, Depth depth) {
    // Clears what an earlier call left, since the functions below only append to the lists. After
    // a false result the explanation may be partly filled and should not be shown.
    explanation = Explanation{};
    explanation.analysis = analysis;
    switch (analysis) {
        // A client's verdict already checks each of its rows.
        case Explained::Clients:
            return ExplainClient(facts, objectId, explanation);
        case Explained::CategoriesProtocols:
            return ExplainCategoryProtocol(facts, objectId, explanation, depth);
        case Explained::Filters:
            return ExplainFilter(facts, objectId, explanation, depth);
        case Explained::InternalErrors:
            return ExplainInternal(facts, objectId, explanation);
    }
    // Reached only by a value outside the enumerators above; a new analysis needs a case here.
    return false;
}

bool DeepError(ExplanationFacts& facts, Explained analysis, const std::string& objectId) {
    Explanation explanation;
    // An object that cannot be explained, because a read failed or because it was not found,
    // counts as an error, so missing facts do not let it pass as correct. The explanation itself
    // is thrown away.
    return !Explain(facts, analysis, objectId, explanation, Depth::Deep) || explanation.status == "Error";
}

std::string ExplanationLine(const Explanation& explanation) { return explanation.verdict + "."; }

std::string ExplanationText(const Explanation& explanation) {
    // Starts with the verdict and ends with the query, both of which are printed whatever the
    // lists hold. The sections between them appear only if they have lines.
    std::string out = ExplanationLine(explanation) + "\n";
    if (!explanation.referrers.empty()) {
        out +=
            std::string("\n") +
            (explanation.analysis == Explained::InternalErrors ? text::kHeadPlaces : text::kHeadReferrers) +
            "\n";
        for (const ExplainedReferrer& referrer : explanation.referrers) {
            // A protocol set template without an ID is shown by its kind alone.
            out += "  " + referrer.kind + (referrer.id.empty() ? "" : " " + referrer.id);
            if (!referrer.name.empty()) out += " \"" + referrer.name + "\"";
            out += ": " + referrer.why + "\n";
        }
    }
    if (!explanation.references.empty()) {
        out += std::string("\n") + text::kHeadReferences + "\n";
        for (const ExplainedRow& row : explanation.references) {
            // A stored count of 3 where 1 is expected prints as "10 -> 20 := 3  expected (ought to
            // be 1)", and a missing row as "10 -> 20 := -  missing (ought to be 1)". An
            // unexplained row gets no such note.
            out += "  " + row.source + " -> " + row.destination +
                   " := " + (row.mark == RowMark::Missing ? std::string("-") : row.count) + "  " +
                   MarkText(row.mark);
            if (row.mark == RowMark::Missing ||
                (row.mark == RowMark::Expected && model::ReadCount(row.count) != row.expectedCount))
                out += text::kOughtToBe + Number(row.expectedCount) + ")";
            out += "\n";
        }
    }
    if (!explanation.missedMembers.empty()) {
        out += std::string("\n") + text::kHeadMissed + "\n";
        for (const NamedId& member : explanation.missedMembers) {
            out += "  " + member.id;
            if (!member.name.empty()) out += " \"" + member.name + "\"";
            out += "\n";
        }
    }
    if (!explanation.wrongDispositions.empty()) {
        out += std::string("\n") + text::kHeadDispositions + "\n";
        for (const std::string& line : explanation.wrongDispositions) out += "  " + line + "\n";
    }
    if (!explanation.repair.empty()) {
        out += std::string("\n") + text::kHeadRepair + "\n";
        for (const std::string& line : explanation.repair) out += "  " + line + "\n";
    }
    if (!explanation.notFixed.empty()) {
        out += std::string("\n") + text::kHeadNotFixed + "\n";
        for (const std::string& line : explanation.notFixed) out += "  " + line + "\n";
    }
    out += std::string("\n") + text::kHeadQuery + "\n  " + explanation.query + "\n";
    return out;
}

}  // namespace kestrane::analyses
