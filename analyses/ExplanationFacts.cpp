// The two sources of an explanation's facts. The exact one sends a read-only
// statement for each question; the snapshot one reads the whole reference
// table and every object an explanation names in a few statements, once.
#include "analyses/ExplanationFacts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analyses/IdKey.h"
#include "analyses/ReferrerIndex.h"
#include "analyses/Snapshot.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// ---- Exact source -------------------------------------------------------------

db::Sql ObjectStatement(ObjectKind kind, const std::string& id) {
    // Both views give the same four columns in the same order, so one reader, ListedObjects, can
    // take the row apart whichever kind was asked for.
    db::Sql sql(kind == ObjectKind::Category
                    ? db::Fragment("select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from "
                                   "\"View_VTX_Categories\" where \"ObjectID\" = ")
                    : db::Fragment("select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from "
                                   "\"View_VTX_Protocols\" where \"ObjectID\" = "));
    return sql.Id(id);
}

// The referrers of one kind that name `id`, by "ObjectID".
db::Sql ReferrersStatement(Referrers kind, const std::string& id) {
    // Filled only by the kinds whose members sit in a list; the kinds with a column of their own
    // return a finished statement from inside the switch.
    db::Sql sql;
    switch (kind) {
        case Referrers::CategorySets:
            sql = db::Sql("select \"ObjectID\" from \"View_VTX_CategorySets\" where ");
            break;
        case Referrers::CategorySetTemplates:
            sql = db::Sql("select \"ObjectID\" from \"View_VTX_CategorySetTemplates\" where ");
            break;
        case Referrers::ProtocolSets:
            sql = db::Sql("select \"ObjectID\" from \"View_VTX_ProtocolSets\" where ");
            break;
        // The view shows no "ObjectID": one empty text per template.
        case Referrers::ProtocolSetTemplates:
            sql = db::Sql("select '' from \"View_VTX_ProtocolSetTemplates\" where ");
            break;
        case Referrers::RecategorizedUrls:
            return db::Sql("select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = ")
                .Id(id);
        case Referrers::UnfilteredUrls:
            return db::Sql("select \"ObjectID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = ")
                .Id(id);
        case Referrers::Keywords:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Keywords\" where \"CategoryID\" = ").Id(id);
        case Referrers::CategoryNotifications:
            return db::Sql(
                       "select \"ObjectID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = ")
                .Id(id);
        case Referrers::ChildCategories:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Categories\" where \"ParentID\" = ").Id(id);
        case Referrers::ProtocolNotifications:
            return db::Sql(
                       "select \"ObjectID\" from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" = ")
                .Id(id);
    }
    // Reached only from the cases that break, whose text ends in an open "where ". A new kind must
    // either return its own condition or leave the statement ready for this test.
    return sql.ElementTest(id);
}

// The objects whose `link` column holds `id`, by "ObjectID".
db::Sql LinkStatement(Link link, const std::string& id) {
    switch (link) {
        case Link::ChildProtocols:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Protocols\" where \"ParentID\" = ").Id(id);
        case Link::CategorySetDefault:
            return db::Sql("select \"ObjectID\" from \"View_VTX_CategorySets\" where \"DefaultDispID\" = ")
                .Id(id);
        case Link::ProtocolSetDefault:
            return db::Sql("select \"ObjectID\" from \"View_VTX_ProtocolSets\" where \"DefaultDispID\" = ")
                .Id(id);
        case Link::PeriodTarget:
            return db::Sql("select \"ObjectID\" from \"View_VTX_PolicyPeriods\" where \"TargetID\" = ")
                .Id(id);
        case Link::PeriodTraffic:
            return db::Sql("select \"ObjectID\" from \"View_VTX_PolicyPeriods\" where \"TrafficID\" = ")
                .Id(id);
        // The sets whose "Entries" hold the digits; which of them hold the
        // ID as a member or a disposition is decided on their text.
        case Link::CategorySetEntries:
            // The substring test finds too much on purpose: for ID 12 it also returns a set that
            // holds 120 or 312. "Entries" is therefore selected as the second column, from which
            // LinkedFrom decides. A statement for a text link must keep that column order.
            return db::Sql("select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" where ")
                .SubstringTest("\"Entries\"", id, true);
        case Link::ProtocolSetEntries:
            return db::Sql("select \"ObjectID\", \"Entries\" from \"View_VTX_ProtocolSets\" where ")
                .SubstringTest("\"Entries\"", id, true);
        case Link::RoleCategoryTemplate:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Roles\" where \"CSTemplateID\" = ").Id(id);
        case Link::RoleProtocolTemplate:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Roles\" where \"PSTemplateID\" = ").Id(id);
        // The roles whose text holds the digits; which of them name the ID
        // is decided on their text.
        case Link::RoleCatsToRCs:
            // Same shape as the entry links: the ID first, the text to be checked second.
            return db::Sql("select \"ObjectID\", \"CatsToRCs\" from \"View_VTX_Roles\" where ")
                .SubstringTest("\"CatsToRCs\"", id, true);
        case Link::RulePolicy:
            return db::Sql("select \"ObjectID\" from \"View_VTX_ClientRules\" where \"PolicyID\" = ").Id(id);
        case Link::DirectoryObjectRole:
            return db::Sql(
                       "select \"ObjectID\" from \"View_VTX_DirectoryObjects\" where \"ManagingRoleID\" = ")
                .Id(id);
        case Link::DirectoryObjectRule:
            return db::Sql("select \"ObjectID\" from \"View_VTX_DirectoryObjects\" where \"ClientRuleID\" = ")
                .Id(id);
        case Link::NetworkRole:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Networks\" where \"ManagingRoleID\" = ")
                .Id(id);
        case Link::NetworkRule:
            return db::Sql("select \"ObjectID\" from \"View_VTX_Networks\" where \"ClientRuleID\" = ").Id(id);
        case Link::FileTypes:
            return db::Sql("select \"ObjectID\" from \"View_VTX_FileExtensionSets\" where \"FileTypeID\" = ")
                .Id(id);
        case Link::GlobalExtensions:
            // The empty text stands in the place of an "ObjectID", so that LinkedFrom can read
            // column 0 as the ID and column 1 as the text here too. A match is then reported as
            // one empty ID, and what counts is that there is one.
            return db::Sql("select '', \"Extensions\" from \"View_GlobalContext\" where ")
                .SubstringTest("\"Extensions\"", id, true);
    }
    // Every case above returns, so only a value outside the enumerators gets here.
    return {};
}

// Links of this kind and those of TextLink get a second look in LinkedFrom. A link that is
// selected by substring but left out of both would report every row the substring hit.
bool EntriesLink(Link link) { return link == Link::CategorySetEntries || link == Link::ProtocolSetEntries; }

// A link held in a text of unknown layout, read by its runs of digits.
bool TextLink(Link link) { return link == Link::RoleCatsToRCs || link == Link::GlobalExtensions; }

// The IDs among the members and dispositions of "Entries", each once.
std::vector<std::int64_t> EntryIds(std::string_view entries) {
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(entries, members, dispositions);
    // Members and dispositions go into one list because the question is only whether the ID occurs
    // in the set, not in which role.
    members.insert(members.end(), dispositions.begin(), dispositions.end());
    std::vector<std::int64_t> ids;
    for (const std::string& element : members) {
        std::int64_t id = 0;
        // An element that does not read as an ID is skipped, and the rest of the set still counts.
        if (ReadId(element, id) == IdText::Value) ids.push_back(id);
    }
    // The order is needed by the binary search in LinkedFrom, and dropping repeats keeps Load from
    // listing a set twice under one ID. Members 5 and 7 with dispositions 9 and 9 give 5, 7, 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Takes the IDs in the order of the rows and keeps repeats; any order or uniqueness has to come
// from the statement.
std::vector<std::string> Column0(const db::Result& rows) {
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) ids.push_back(rows.Text(row, 0));
    return ids;
}

// Answers each question from the database when it is asked and keeps no results between calls.
// Only Names can answer without a statement, when no ID is decimal.
class ExactExplanationFacts : public ExplanationFacts {
  public:
    explicit ExactExplanationFacts(db::Connection& db) : m_db(db) {}

    Answer Listed(ObjectKind kind, const std::string& id, ListedObject& object) override {
        const db::Result rows = m_db.Query(ObjectStatement(kind, id));
        // A failed statement and an empty result are kept apart: the first says nothing about the
        // object, the second says that the view does not show it.
        if (!rows.TuplesOk()) return Answer::Failed;
        if (rows.Rows() == 0) return Answer::None;
        // Taking the front needs the check for zero rows above.
        object = ListedObjects(rows).front();
        return Answer::Found;
    }

    bool ReferrersOf(Referrers kind, const std::string& id, std::vector<std::string>& ids) override {
        const db::Result rows = m_db.Query(ReferrersStatement(kind, id));
        if (!rows.TuplesOk()) return false;
        // The caller's list is replaced only after the statement succeeded; on failure it keeps
        // what it held.
        ids = Column0(rows);
        return true;
    }

    bool LinkedFrom(Link link, const std::string& id, std::vector<std::string>& ids) override {
        const db::Result rows = m_db.Query(LinkStatement(link, id));
        if (!rows.TuplesOk()) return false;
        // For a plain column the "where" has already decided, so the rows are the answer.
        if (!EntriesLink(link) && !TextLink(link)) {
            ids = Column0(rows);
            return true;
        }
        ids.clear();
        std::int64_t value = 0;
        // An ID without a numeric value can equal none of the parsed ones, so the answer is an
        // empty list and not a failure.
        if (ReadId(id, value) != IdText::Value) return true;
        for (int row = 0; row < rows.Rows(); ++row) {
            // Compares whole numbers where the statement compared digits. Asked for 12, a row
            // holding 120 and 312 came back from the server, but neither number is 12 and the row
            // is dropped. Both helpers return sorted lists, which the search below requires.
            const std::vector<std::int64_t> held =
                EntriesLink(link) ? EntryIds(rows.View(row, 1)) : DigitRunIds(rows.View(row, 1));
            if (std::binary_search(held.begin(), held.end(), value)) ids.push_back(rows.Text(row, 0));
        }
        return true;
    }

    bool ReferencesOf(const std::string& id, std::vector<ReferenceRow>& references) override {
        // One condition with "or" returns a row whose source and destination are both this ID
        // once, where two joined selects would return it twice. The snapshot source takes care to
        // do the same.
        const db::Result rows =
            m_db.Query(db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                           .Id(id)
                           .Add(" or \"Dst\" = ")
                           .Id(id));
        if (!rows.TuplesOk()) return false;
        // Cleared only after success, so a failed read leaves the caller's rows alone.
        references.clear();
        for (int row = 0; row < rows.Rows(); ++row) {
            references.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Text(row, 2)});
        }
        return true;
    }

    Answer Client(const std::string& id, ClientKind& kind, ExplainedClient& client) override {
        // The ID may belong to either view, and the caller does not know which. Both are asked in
        // one statement, and the constant in front of each select records where a row came from.
        const db::Result rows = m_db.Query(
            db::Sql("select 0, \"ObjectID\", \"ManagingRoleID\", \"ClientRuleID\", \"Name\" from "
                    "\"View_VTX_DirectoryObjects\" where \"ObjectID\" = ")
                .Id(id)
                .Add(" union all select 1, \"ObjectID\", \"ManagingRoleID\", \"ClientRuleID\", \"Name\" from "
                     "\"View_VTX_Networks\" where \"ObjectID\" = ")
                .Id(id));
        if (!rows.TuplesOk()) return Answer::Failed;
        if (rows.Rows() == 0) return Answer::None;
        kind = rows.View(0, 0) == "0" ? ClientKind::Directory : ClientKind::Network;
        // The fields start at column 1 because column 0 is the mark of the view. The order must
        // match the fields of ExplainedClient, as it must in kAllClients and Load.
        client = {rows.Text(0, 1), rows.Text(0, 2), rows.Text(0, 3), rows.Text(0, 4)};
        return Answer::Found;
    }

    Answer Rule(const std::string& id, ClientRuleRow& rule) override {
        const db::Result rows = m_db.Query(ClientRuleStatement(id));
        if (!rows.TuplesOk()) return Answer::Failed;
        if (rows.Rows() == 0) return Answer::None;
        rule = {rows.Text(0, 0), rows.Text(0, 1)};
        return Answer::Found;
    }

    Answer Set(const std::string& id, ObjectKind& members, ExplainedSet& set) override {
        // Works as Client does: one statement over both views, with a leading constant that tells
        // a category set from a protocol set.
        const db::Result rows = m_db.Query(
            db::Sql("select 0, \"ObjectID\", \"Name\", \"Entries\", \"DefaultDispID\" from "
                    "\"View_VTX_CategorySets\" where \"ObjectID\" = ")
                .Id(id)
                .Add(" union all select 1, \"ObjectID\", \"Name\", \"Entries\", \"DefaultDispID\" from "
                     "\"View_VTX_ProtocolSets\" where \"ObjectID\" = ")
                .Id(id));
        if (!rows.TuplesOk()) return Answer::Failed;
        if (rows.Rows() == 0) return Answer::None;
        // Reports the kind of the set's members, not of the set itself: 0 marks a category set,
        // whose members are categories.
        members = rows.View(0, 0) == "0" ? ObjectKind::Category : ObjectKind::Protocol;
        set = {rows.Text(0, 1), rows.Text(0, 2), rows.Text(0, 3), rows.Text(0, 4)};
        return Answer::Found;
    }

    bool AllObjects(ObjectKind kind, std::vector<std::string>& ids) override {
        // The order is part of the answer. The snapshot source sorts its own list by number so
        // that both give the members in the same sequence.
        const db::Result rows =
            m_db.Query(db::Sql(kind == ObjectKind::Category
                                   ? db::Fragment("select \"ObjectID\" from \"View_VTX_Categories\" order by "
                                                  "\"ObjectID\"")
                                   : db::Fragment("select \"ObjectID\" from \"View_VTX_Protocols\" order by "
                                                  "\"ObjectID\"")));
        if (!rows.TuplesOk()) return false;
        ids = Column0(rows);
        return true;
    }

    bool Names(const std::vector<std::string>& ids, std::map<std::string, std::string>& names) override {
        // An ID that has no name is simply not in the map, so a caller has to look it up with find
        // and be ready for its absence.
        names.clear();
        // Only decimal IDs can name an object; the others have no name.
        std::vector<std::string> decimal;
        for (const std::string& id : ids) {
            std::int64_t value = 0;
            // Written anew from the parsed number, so the list below is made of plain numbers and
            // never of the caller's text.
            if (ReadId(id, value) == IdText::Value) decimal.push_back(std::to_string(value));
        }
        // SQL does not accept an empty "in ()", so with no decimal ID the answer, no names, is
        // given without a statement.
        if (decimal.empty()) return true;
        std::string list;
        // The comma goes in front of each ID but the first: 5 and 12 become "5,12". An ID given
        // twice stays in the list twice, which does not change the result of "in".
        for (const std::string& id : decimal) list += (list.empty() ? "" : ",") + id;
        const db::Result rows =
            m_db.Query(db::Sql("select \"ID\", \"AuditName\" from \"VersionedObjects\" where \"ID\" in (")
                           .IdList(list)
                           .Add(")"));
        if (!rows.TuplesOk()) return false;
        // The keys are the IDs as the database writes them, not as the caller passed them.
        for (int row = 0; row < rows.Rows(); ++row) names[rows.Text(row, 0)] = rows.Text(row, 1);
        return true;
    }

    Answer Live(const std::string& id) override {
        // The condition on "EndViewID" is the one in kAllLive; both must change together, or the
        // two sources would disagree on which objects are live.
        const db::Result rows = m_db.Query(
            db::Sql(
                "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and \"ObjectID\" = ")
                .Id(id));
        if (!rows.TuplesOk()) return Answer::Failed;
        return rows.Rows() == 0 ? Answer::None : Answer::Found;
    }

  private:
    // Borrowed, not owned: the connection must outlive this object.
    db::Connection& m_db;
};

// ---- Snapshot source ------------------------------------------------------------

constexpr db::Fragment kAllReferences = "select \"Src\", \"Dst\", \"Count\" from \"View_References\"";
// Every referrer of a category or a protocol but the child categories (which
// come with the category list): the kind (the value of Referrers), its
// "ObjectID", and its "Entries" or its link as text.
constexpr db::Fragment kAllReferrers =
    "select 0, \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" "
    "union all select 1, \"ObjectID\", \"Entries\" from \"View_VTX_CategorySetTemplates\" "
    "union all select 2, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_RecategorizedUrls\" "
    "union all select 3, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_UnfilteredUrls\" "
    "union all select 4, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_Keywords\" "
    "union all select 5, \"ObjectID\", \"CategoryID\"::text from \"View_VTX_CategoryNotifications\" "
    "union all select 7, \"ObjectID\", \"Entries\" from \"View_VTX_ProtocolSets\" "
    "union all select 8, null, \"Entries\" from \"View_VTX_ProtocolSetTemplates\" "
    "union all select 9, \"ObjectID\", \"ProtocolID\"::text from \"View_VTX_ProtocolNotifications\"";
// Every object with a link column (the value of Link), its "ObjectID" and the
// link as text (the sets' "Entries" come with the sets).
constexpr db::Fragment kAllLinks =
    "select 0, \"ObjectID\", \"ParentID\"::text from \"View_VTX_Protocols\" "
    "union all select 1, \"ObjectID\", \"DefaultDispID\"::text from \"View_VTX_CategorySets\" "
    "union all select 2, \"ObjectID\", \"DefaultDispID\"::text from \"View_VTX_ProtocolSets\" "
    "union all select 3, \"ObjectID\", \"TargetID\"::text from \"View_VTX_PolicyPeriods\" "
    "union all select 4, \"ObjectID\", \"TrafficID\"::text from \"View_VTX_PolicyPeriods\" "
    "union all select 7, \"ObjectID\", \"CSTemplateID\"::text from \"View_VTX_Roles\" "
    "union all select 8, \"ObjectID\", \"PSTemplateID\"::text from \"View_VTX_Roles\" "
    "union all select 9, \"ObjectID\", \"CatsToRCs\" from \"View_VTX_Roles\" "
    "union all select 10, \"ObjectID\", \"PolicyID\"::text from \"View_VTX_ClientRules\" "
    "union all select 11, \"ObjectID\", \"ManagingRoleID\"::text from \"View_VTX_DirectoryObjects\" "
    "union all select 12, \"ObjectID\", \"ClientRuleID\"::text from \"View_VTX_DirectoryObjects\" "
    "union all select 13, \"ObjectID\", \"ManagingRoleID\"::text from \"View_VTX_Networks\" "
    "union all select 14, \"ObjectID\", \"ClientRuleID\"::text from \"View_VTX_Networks\" "
    "union all select 15, \"ObjectID\", \"FileTypeID\"::text from \"View_VTX_FileExtensionSets\" "
    "union all select 16, null, \"Extensions\" from \"View_GlobalContext\"";
// Same columns and same leading constants as the statement in ExactExplanationFacts::Client,
// without the condition on the ID. Load reads them by position.
constexpr db::Fragment kAllClients =
    "select 0, \"ObjectID\", \"ManagingRoleID\", \"ClientRuleID\", \"Name\" from "
    "\"View_VTX_DirectoryObjects\" "
    "union all select 1, \"ObjectID\", \"ManagingRoleID\", \"ClientRuleID\", \"Name\" from "
    "\"View_VTX_Networks\"";
// The two columns fill a ClientRuleRow in this order.
constexpr db::Fragment kAllRules = "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\"";
// Feeds two things in Load: the sets themselves and the links from their "Entries", which
// kAllLinks leaves out.
constexpr db::Fragment kAllSets =
    "select 0, \"ObjectID\", \"Name\", \"Entries\", \"DefaultDispID\" from \"View_VTX_CategorySets\" "
    "union all select 1, \"ObjectID\", \"Name\", \"Entries\", \"DefaultDispID\" from "
    "\"View_VTX_ProtocolSets\"";
// Reads the names of all objects, since it is not known yet which ones an explanation will ask
// for.
constexpr db::Fragment kAllNames = "select \"ID\", \"AuditName\" from \"VersionedObjects\"";
// Only the IDs are needed: Live asks whether an object is there and nothing more.
constexpr db::Fragment kAllLive = "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647";

// The key of an ID in the maps below; false for a text that names no object.
bool Key(std::string_view id, std::int64_t& key) { return ReadId(id, key) == IdText::Value; }

// Whether a question about `id` is answered without the maps: a text that is
// no decimal ID would go into no statement, so the question fails.
bool Sendable(std::string_view id) {
    // Passing this test does not promise that Key succeeds. ReadId tells more than two outcomes
    // apart, and for a text that is decimal but gives no value the callers go on to answer "none"
    // or an empty list instead of a failure.
    std::int64_t key = 0;
    return ReadId(id, key) != IdText::NotDecimal;
}

// Answers from memory what ExactExplanationFacts asks the server. Load has to succeed once before
// any question; after it the members are only read. Each answer has to agree with the exact
// source, including failure for a text that is no decimal ID, so a change to one class usually
// needs its counterpart in the other.
class SnapshotExplanationFacts : public ExplanationFacts {
  public:
    bool Load(db::Connection& db) {
        Snapshot snapshot(db);
        // All at once: the server runs each statement while the ones before
        // it are being taken apart here.
        snapshot.ReadAhead({db::Sql(kAllReferences), ObjectListStatement(ObjectKind::Category),
                            ObjectListStatement(ObjectKind::Protocol), db::Sql(kAllReferrers),
                            db::Sql(kAllLinks), db::Sql(kAllClients), db::Sql(kAllRules), db::Sql(kAllSets),
                            db::Sql(kAllNames), db::Sql(kAllLive)});
        // Reused for each result in turn, so whatever is to last is copied into the members before
        // the next Read. The reads follow the order of the list above.
        db::Result rows;
        // Any failed read ends the load with the members partly filled. Such an object must not be
        // asked anything, and MakeSnapshotExplanationFacts discards it.
        if (!snapshot.Read(db::Sql(kAllReferences), rows)) return false;
        m_references.reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            // Each row is stored once and found by its position from both of its ends. If the
            // first row is 1203 -> 45, position 0 is entered under 1203 and under 45.
            const int at = static_cast<int>(m_references.size());
            m_references.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Text(row, 2)});
            std::int64_t source = 0;
            std::int64_t destination = 0;
            const bool sourceKnown = Key(rows.View(row, 0), source);
            const bool destinationKnown = Key(rows.View(row, 1), destination);
            if (sourceKnown) m_referencesOf[source].push_back(at);
            // A row that refers to itself was already entered under its source; a second entry
            // would make ReferencesOf return it twice. When the source is unreadable, the row is
            // still found by its destination.
            if (destinationKnown && !(sourceKnown && source == destination))
                m_referencesOf[destination].push_back(at);
        }

        // Both kinds are listed and kept for AllObjects, but only categories add to the child
        // index here. Child protocols come as a link from kAllLinks.
        for (const ObjectKind kind : {ObjectKind::Category, ObjectKind::Protocol}) {
            if (!snapshot.Read(ObjectListStatement(kind), rows)) return false;
            std::vector<ListedObject> objects = ListedObjects(rows);
            ReferrerIndex& children = m_referrers[static_cast<int>(Referrers::ChildCategories)];
            for (ListedObject& object : objects) {
                std::int64_t key = 0;
                // An object whose ID cannot be a key could never be looked up, so it is left out
                // of the list, the map and the child index alike.
                if (!Key(object.objectId, key)) continue;
                m_allIds[static_cast<int>(kind)].push_back(object.objectId);
                if (kind == ObjectKind::Category) {
                    // The position is taken before the ID is appended, so it is the index that ID
                    // will have; byLink stores these positions.
                    const int child = static_cast<int>(children.ids.size());
                    children.ids.push_back(object.objectId);
                    std::int64_t parent = 0;
                    // A category without a readable parent stays in the ID list but is reached
                    // from no parent.
                    if (Key(object.parentId, parent)) children.byLink[parent].push_back(child);
                }
                // Must come last in the loop, because the object is moved from here and its IDs
                // are still read above. If an ID came twice, the first object would stay, as
                // emplace does not overwrite.
                m_listed[static_cast<int>(kind)].emplace(key, std::move(object));
            }
        }

        if (!snapshot.Read(db::Sql(kAllReferrers), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            const long long kindValue = model::ReadCount(rows.View(row, 0));
            // The constant in the statement is used directly as an array index and as the enum
            // value, so it must equal the value in Referrers: a row marked 7 goes to
            // m_referrers[7]. The range check keeps any other number from reaching outside the
            // array.
            if (kindValue < 0 || kindValue >= kReferrerKinds) continue;
            ReferrerIndex& index = m_referrers[kindValue];
            const int referrer = static_cast<int>(index.ids.size());
            index.ids.push_back(rows.Text(row, 1));
            // The kinds with a list are entered under each of its elements, the others under the
            // one ID in their link column. ReferrersOf makes the same choice when it looks up, and
            // the two have to match.
            if (FoundByElementTest(static_cast<Referrers>(kindValue))) {
                index.AddElements(rows.View(row, 2), referrer);
            } else if (std::int64_t link = 0; Key(rows.View(row, 2), link)) {
                index.byLink[link].push_back(referrer);
            }
        }

        if (!snapshot.Read(db::Sql(kAllLinks), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            const long long kindValue = model::ReadCount(rows.View(row, 0));
            if (kindValue < 0 || kindValue >= kLinkKinds) continue;
            ReferrerIndex& index = m_links[kindValue];
            // Here the ID is appended only at the end of the loop, and only if the row links to
            // something. The position is valid because nothing is appended in between; a row that
            // is skipped must leave both the IDs and byLink untouched, or all later positions
            // would be off by one.
            const int at = static_cast<int>(index.ids.size());
            if (TextLink(static_cast<Link>(kindValue))) {
                // The runs come back without repeats, so a text that names an ID twice still gives
                // one entry for it.
                const std::vector<std::int64_t> held = DigitRunIds(rows.View(row, 2));
                if (held.empty()) continue;
                for (const std::int64_t link : held) index.byLink[link].push_back(at);
            } else if (std::int64_t link = 0; Key(rows.View(row, 2), link)) {
                index.byLink[link].push_back(at);
            } else {
                continue;
            }
            index.ids.push_back(rows.Text(row, 1));
        }

        if (!snapshot.Read(db::Sql(kAllClients), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            // The key is the client's own ID; its role and rule stay as text inside the stored
            // row.
            if (!Key(rows.View(row, 1), key)) continue;
            // Keeps the first row for an ID and ignores a later one, so a client is never a
            // mixture of two rows.
            m_clients.emplace(
                key, std::make_pair(rows.View(row, 0) == "0" ? ClientKind::Directory : ClientKind::Network,
                                    ExplainedClient{rows.Text(row, 1), rows.Text(row, 2), rows.Text(row, 3),
                                                    rows.Text(row, 4)}));
        }
        if (!snapshot.Read(db::Sql(kAllRules), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (Key(rows.View(row, 0), key))
                m_rules.emplace(key, ClientRuleRow{rows.Text(row, 0), rows.Text(row, 1)});
        }
        if (!snapshot.Read(db::Sql(kAllSets), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            // The constant of the row picks which of the two entry links it belongs to. Those two
            // are filled here only, as kAllLinks has no rows for them.
            ReferrerIndex& entries = m_links[static_cast<int>(
                rows.View(row, 0) == "0" ? Link::CategorySetEntries : Link::ProtocolSetEntries)];
            const int set = static_cast<int>(entries.ids.size());
            entries.ids.push_back(rows.Text(row, 1));
            // Done before the set's own ID is checked, so the link is recorded even for a set that
            // cannot be a key in m_sets.
            for (const std::int64_t held : EntryIds(rows.View(row, 3))) entries.byLink[held].push_back(set);
            std::int64_t key = 0;
            if (!Key(rows.View(row, 1), key)) continue;
            m_sets.emplace(
                key, std::make_pair(rows.View(row, 0) == "0" ? ObjectKind::Category : ObjectKind::Protocol,
                                    ExplainedSet{rows.Text(row, 1), rows.Text(row, 2), rows.Text(row, 3),
                                                 rows.Text(row, 4)}));
        }
        if (!snapshot.Read(db::Sql(kAllNames), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (Key(rows.View(row, 0), key)) m_names.emplace(key, rows.Text(row, 1));
        }
        if (!snapshot.Read(db::Sql(kAllLive), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (Key(rows.View(row, 0), key)) m_live.insert(key);
        }
        // Everything needed has been copied by now, and the connection is not kept, so later
        // answers do not depend on it.
        snapshot.End();
        return true;
    }

    Answer Listed(ObjectKind kind, const std::string& id, ListedObject& object) override {
        // The order of the two tests matters: a text that is no decimal ID is a failure, while a
        // decimal one that gives no key is merely an object that does not exist. Reversed, both
        // would be reported as absent.
        if (!Sendable(id)) return Answer::Failed;
        std::int64_t key = 0;
        if (!Key(id, key)) return Answer::None;
        const auto& listed = m_listed[static_cast<int>(kind)];
        const auto found = listed.find(key);
        if (found == listed.end()) return Answer::None;
        // A copy, so the caller may change it without touching the loaded facts.
        object = found->second;
        return Answer::Found;
    }

    bool ReferrersOf(Referrers kind, const std::string& id, std::vector<std::string>& ids) override {
        if (!Sendable(id)) return false;
        ids.clear();
        const ReferrerIndex& index = m_referrers[static_cast<int>(kind)];
        const std::vector<int>* found = nullptr;
        if (FoundByElementTest(kind)) {
            // Element lists are searched with the text of the ID, single links with its number,
            // following how Load entered them.
            found = index.Element(id);
        } else if (std::int64_t key = 0; Key(id, key)) {
            found = index.Link(key);
        }
        // No entry means that nothing refers to the ID, which is an answer and not a failure.
        if (found != nullptr) {
            // The index holds positions; the IDs are looked up in the list that was filled along
            // with them.
            for (const int at : *found) ids.push_back(index.ids[static_cast<std::size_t>(at)]);
        }
        return true;
    }

    bool LinkedFrom(Link link, const std::string& id, std::vector<std::string>& ids) override {
        if (!Sendable(id)) return false;
        ids.clear();
        const ReferrerIndex& index = m_links[static_cast<int>(link)];
        std::int64_t key = 0;
        // Text and entry links need no second look here, unlike in the exact source: Load has
        // already split them into whole IDs.
        const std::vector<int>* found = Key(id, key) ? index.Link(key) : nullptr;
        if (found != nullptr) {
            for (const int at : *found) ids.push_back(index.ids[static_cast<std::size_t>(at)]);
        }
        return true;
    }

    bool ReferencesOf(const std::string& id, std::vector<ReferenceRow>& rows) override {
        if (!Sendable(id)) return false;
        rows.clear();
        std::int64_t key = 0;
        if (!Key(id, key)) return true;
        const auto found = m_referencesOf.find(key);
        if (found == m_referencesOf.end()) return true;
        // The rows come in the order in which the table was read, so sorting them is left to the
        // caller.
        for (const int at : found->second) rows.push_back(m_references[static_cast<std::size_t>(at)]);
        return true;
    }

    Answer Client(const std::string& id, ClientKind& kind, ExplainedClient& client) override {
        // Both output values are set in the callback, which runs only when the client was found;
        // otherwise they stay as they were.
        return Find(m_clients, id, [&](const auto& found) {
            kind = found.first;
            client = found.second;
        });
    }

    Answer Rule(const std::string& id, ClientRuleRow& rule) override {
        return Find(m_rules, id, [&](const ClientRuleRow& found) { rule = found; });
    }

    Answer Set(const std::string& id, ObjectKind& members, ExplainedSet& set) override {
        return Find(m_sets, id, [&](const auto& found) {
            members = found.first;
            set = found.second;
        });
    }

    bool AllObjects(ObjectKind kind, std::vector<std::string>& ids) override {
        ids = m_allIds[static_cast<int>(kind)];
        // Compares numbers, not texts: as text "10" would come before "9". The results of Key need
        // no check because Load put only readable IDs into this list. The sort works on the
        // caller's copy.
        std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
            std::int64_t x = 0;
            std::int64_t y = 0;
            Key(a, x);
            Key(b, y);
            return x < y;
        });
        return true;
    }

    bool Names(const std::vector<std::string>& ids, std::map<std::string, std::string>& names) override {
        names.clear();
        for (const std::string& id : ids) {
            std::int64_t key = 0;
            if (!Key(id, key)) continue;
            const auto found = m_names.find(key);
            // Keyed by the number written out again, the form in which the exact source sends its
            // IDs, and not by the text the caller passed. Unknown IDs are left out without making
            // the call fail.
            if (found != m_names.end()) names[std::to_string(key)] = found->second;
        }
        return true;
    }

    Answer Live(const std::string& id) override {
        if (!Sendable(id)) return Answer::Failed;
        std::int64_t key = 0;
        if (!Key(id, key)) return Answer::None;
        return m_live.contains(key) ? Answer::Found : Answer::None;
    }

  private:
    // The lookup shared by Client, Rule and Set: failure, absence and success are told apart in
    // one place, and `take` copies the found value into the caller's variables.
    template <typename Map, typename Take>
    static Answer Find(const Map& map, const std::string& id, Take take) {
        if (!Sendable(id)) return Answer::Failed;
        std::int64_t key = 0;
        if (!Key(id, key)) return Answer::None;
        const auto found = map.find(key);
        if (found == map.end()) return Answer::None;
        take(found->second);
        return Answer::Found;
    }

    std::vector<ReferenceRow> m_references;
    // From an object's ID to the positions in m_references of the rows that have it at either end.
    std::unordered_map<std::int64_t, std::vector<int>> m_referencesOf;
    // The array is indexed by the value of ObjectKind, as is m_allIds, so a third kind would need
    // larger arrays.
    std::unordered_map<std::int64_t, ListedObject> m_listed[2];
    // The same objects as in m_listed, kept as text because the map has no order and AllObjects
    // returns texts.
    std::vector<std::string> m_allIds[2];
    // One index per value of Referrers. In each, `ids` holds the referrers and the lookups lead to
    // positions in it.
    ReferrerIndex m_referrers[kReferrerKinds];
    // The same arrangement per value of Link, filled from two statements: the sets supply the
    // entry links, kAllLinks the others.
    ReferrerIndex m_links[kLinkKinds];
    std::unordered_map<std::int64_t, std::pair<ClientKind, ExplainedClient>> m_clients;
    std::unordered_map<std::int64_t, ClientRuleRow> m_rules;
    // The first part is the kind of the set's members, as Set reports it.
    std::unordered_map<std::int64_t, std::pair<ObjectKind, ExplainedSet>> m_sets;
    std::unordered_map<std::int64_t, std::string> m_names;
    // The IDs that satisfy the condition of kAllLive; being in here is the whole answer of Live.
    std::unordered_set<std::int64_t> m_live;
};

}  // namespace

// Treats everything but the digits 0 to 9 as a separator, a minus sign included. "12:340;12" gives
// the runs 12, 340 and 12, and the result is 12, 340. The exact and the snapshot source both read
// their text links through this function, so they agree on what a text names.
std::vector<std::int64_t> DigitRunIds(std::string_view text) {
    std::vector<std::int64_t> ids;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        // Starts on a digit, so the run has at least one character and the outer loop always moves
        // on.
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        std::int64_t id = 0;
        // A run that does not read as an ID is dropped whole; no part of it is tried instead.
        if (ReadId(text.substr(at, end - at), id) == IdText::Value) ids.push_back(id);
        at = end;
    }
    // Sorted for the binary search in the exact source, and freed of repeats so that one text
    // counts once for an ID.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::unique_ptr<ExplanationFacts> MakeExactExplanationFacts(db::Connection& db) {
    // Sends nothing yet, so a broken connection shows only in the first answer. The result refers
    // to `db` and must not outlive it.
    return std::make_unique<ExactExplanationFacts>(db);
}

std::unique_ptr<ExplanationFacts> MakeSnapshotExplanationFacts(db::Connection& db) {
    auto facts = std::make_unique<SnapshotExplanationFacts>();
    // Null when any of the statements failed, so the caller must test the pointer. Half-loaded
    // facts would otherwise make existing references look missing.
    if (!facts->Load(db)) return nullptr;
    return facts;
}

}  // namespace kestrane::analyses
