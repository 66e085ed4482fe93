// The delegated administrator analysis' facts from one snapshot. Besides the
// scope statement as the exact source sends it, each kind of fact comes in
// one statement when it is first asked for: the type names; which objects of
// the scope are live; the rows of the scope's sets, policy periods,
// categories, protocols and clients; the reference rows of their default
// dispositions, managing roles and client rules' policies; the stored sums of
// the scope's counted objects; the client rules; the referrers of every
// category and protocol; and the counts of children, file types and notified
// objects. Statements about the scope name it by the role's ID inside the
// statement, so everything comes from the snapshot's own scope.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analyses/CountTexts.h"
#include "analyses/DelegatedFacts.h"
#include "analyses/IdKey.h"
#include "analyses/ReferrerIndex.h"
#include "analyses/SnapshotFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// The scope as a common table: "ID" and "TypeID" of every object in it.
db::Sql WithScope(const std::string& role) {
    // The text ends in a space because each caller goes straight on with its own select or, in
    // CheckedReferences, with a second common table. "materialized" makes the server work out the
    // scope once, even where the statement names it several times.
    return db::Sql("with scope as materialized (select \"ID\", \"TypeID\" from \"VersionedObjects\" where ")
        .Id(role)
        .Add(" = any(\"Path\") or \"ID\" = ")
        .Id(role)
        .Add(") ");
}

// The live objects of the scope.
db::Sql LiveInScope(const std::string& role) {
    // Returns IDs only. Live reads absence from this list as "not live", which holds only for IDs
    // inside the scope.
    return WithScope(role).Add(
        "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and \"ObjectID\" in (select "
        "\"ID\" "
        "from scope)");
}

// The rows the figures read of the scope's objects, by kind (ObjectRow):
// each kind's view for the objects of the scope whose type it is. (The
// figures ask each kind's view only about objects of its type.)
db::Sql ObjectsInScope(const std::string& role) {
    // The leading number of each branch is the ObjectRow value that LoadObjects uses as an index,
    // and the "TypeID" it filters by must agree with kObjectRowTypes. IDs are cast to text because
    // the branches of a union need matching column types and share those columns with "Entries".
    // Categories and protocols have only a parent, so null fills their last column.
    return WithScope(role).Add(
        "select 0, x.\"ObjectID\", x.\"Entries\", x.\"DefaultDispID\"::text from scope s join "
        "\"View_VTX_CategorySets\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 56 "
        "union all select 1, x.\"ObjectID\", x.\"Entries\", x.\"DefaultDispID\"::text from scope s join "
        "\"View_VTX_ProtocolSets\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 57 "
        "union all select 2, x.\"ObjectID\", x.\"TargetID\"::text, x.\"TrafficID\"::text from scope s join "
        "\"View_VTX_PolicyPeriods\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 66 "
        "union all select 3, x.\"ObjectID\", x.\"ParentID\"::text, null from scope s join "
        "\"View_VTX_Categories\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 54 "
        "union all select 4, x.\"ObjectID\", x.\"ParentID\"::text, null from scope s join "
        "\"View_VTX_Protocols\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 55 "
        "union all select 5, x.\"ObjectID\", x.\"ManagingRoleID\"::text, x.\"ClientRuleID\"::text from scope "
        "s "
        "join \"View_VTX_DirectoryObjects\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 68 "
        "union all select 6, x.\"ObjectID\", x.\"ManagingRoleID\"::text, x.\"ClientRuleID\"::text from scope "
        "s "
        "join \"View_VTX_Networks\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 67");
}

// For the reference rows the figures check: every set of the scope and its
// default disposition, every client and its managing role, every client
// rule of those clients and its policy, the "Count" text of the row (empty
// for a NULL "Count"), or NULL without a row.
db::Sql CheckedReferences(const std::string& role) {
    // Begins with a comma because it continues the "with" list of WithScope. The inner select must
    // yield a single value, so the server rejects the whole statement if a pair has two rows in
    // the view. The coalesce keeps a row with a NULL "Count" (empty text) apart from a pair
    // without a row (NULL).
    return WithScope(role).Add(
        ", clients as materialized (select x.\"ObjectID\", x.\"ManagingRoleID\", x.\"ClientRuleID\" from "
        "scope s "
        "join \"View_VTX_DirectoryObjects\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 68 union all "
        "select x.\"ObjectID\", x.\"ManagingRoleID\", x.\"ClientRuleID\" from scope s join "
        "\"View_VTX_Networks\" x "
        "on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 67) "
        "select c.s, c.d, (select coalesce(r.\"Count\"::text, '') from \"View_References\" r where r.\"Src\" "
        "= c.s "
        "and r.\"Dst\" = c.d) from (select x.\"ObjectID\" as s, x.\"DefaultDispID\" as d from scope s join "
        "\"View_VTX_CategorySets\" x on x.\"ObjectID\" = s.\"ID\" where s.\"TypeID\" = 56 union all select "
        "x.\"ObjectID\", x.\"DefaultDispID\" from scope s join \"View_VTX_ProtocolSets\" x on x.\"ObjectID\" "
        "= "
        "s.\"ID\" where s.\"TypeID\" = 57 union all select \"ObjectID\", \"ManagingRoleID\" from clients "
        "union all "
        "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" in (select "
        "\"ClientRuleID\" from clients)) c");
}

// The sums of "Count" over the references to, from, and from and to each
// counted object of the scope, and the number of references from it.
db::Sql SumsInScope(const std::string& role) {
    // Each figure has its own subselect, so references in one direction cannot multiply those in
    // the other, as a join of both would. An object whose type is not in the list gets no row, and
    // SumsOf then reports that the sums cannot answer for it.
    return WithScope(role).Add(
        "select s.\"ID\", (select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Dst\" = "
        "s.\"ID\"), (select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Src\" = "
        "s.\"ID\"), "
        "(select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Src\" = s.\"ID\" and "
        "r.\"Dst\" = "
        "s.\"ID\"), (select count(*) from \"View_References\" r where r.\"Src\" = s.\"ID\") from scope s "
        "where "
        "s.\"TypeID\" in (54, 55, 56, 57, 64, 66, 73, 79, 80)");
}

// Reads the whole table, not just the types in the scope, so a type missing from the loaded map
// has no row at all.
constexpr db::Fragment kTypeNames = "select \"TypeID\", \"AuditName\" from \"TypeToTable\"";

// Not limited to the scope, so ClientRule can take a missing ID as proof that the view has no such
// rule.
constexpr db::Fragment kClientRules = "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\"";

// How many rows name each ID: 0 categories by "ParentID", 1 protocols by
// "ParentID", 2 file types by set, 3 protocol notifications and 4 category
// notifications by "ObjectID".
constexpr db::Fragment kOwnCounts =
    "select 0, \"ParentID\", count(*) from \"View_VTX_Categories\" group by \"ParentID\" "
    "union all select 1, \"ParentID\", count(*) from \"View_VTX_Protocols\" group by \"ParentID\" "
    "union all select 2, \"ObjectID\", count(*) from \"View_VTX_FileExtensionSets\" group by \"ObjectID\" "
    "union all select 3, \"ObjectID\", count(*) from \"View_VTX_ProtocolNotifications\" group by "
    "\"ObjectID\" "
    "union all select 4, \"ObjectID\", count(*) from \"View_VTX_CategoryNotifications\" group by "
    "\"ObjectID\"";

// The kinds of rows of ObjectsInScope.
enum ObjectRow {
    // The order is fixed by three users: the leading numbers in ObjectsInScope, the positions in
    // kObjectRowTypes and the index into m_objects. A new kind has to be added to all of them.
    kCategorySet,
    kProtocolSet,
    kPolicyPeriod,
    kCategory,
    kProtocol,
    kDirectoryObject,
    kNetwork
};
// Counts the kinds from the last enumerator: kNetwork is 6, so there are 7. It stays right only
// while kNetwork comes last.
constexpr int kObjectRows = kNetwork + 1;
// The type of the objects of each kind of row.
constexpr std::int64_t kObjectRowTypes[kObjectRows] = {56, 57, 66, 54, 55, 68, 67};

// The kinds of kOwnCounts.
constexpr int kChildCategories = 0;
// One more than the highest leading number in kOwnCounts, which is 4. It sizes m_own and bounds
// the kinds that LoadOwnCounts accepts.
constexpr int kOwnCountKinds = 5;

// Translates to the leading number of the matching branch in kOwnCounts, so both change together.
// Child categories are not asked for through a case here: CountReferrers passes kChildCategories
// itself.
int OwnCountKind(OwnCount count) {
    switch (count) {
        case OwnCount::ChildProtocols:
            return 1;
        case OwnCount::FileTypes:
            return 2;
        case OwnCount::NotifiedProtocol:
            return 3;
        case OwnCount::NotifiedCategory:
            return 4;
    }
    return 0;
}

// The last two columns of an ObjectsInScope row. Their meaning depends on the kind: entries and
// default disposition for sets, target and traffic for policy periods, parent and nothing for
// categories and protocols, managing role and client rule for clients.
struct TwoTexts {
    std::string first;
    std::string second;
};

// Members stand in the column order of SumsInScope, because LoadSums fills them by position. The
// first three add up "Count" values, while fromRows is a number of rows.
struct Sums {
    long long to;
    long long from;
    long long self;
    long long fromRows;
};

// Answers each question from maps that are filled on first use, and passes to m_exact what they
// cannot settle. Scope has to come first: it sets the role that the scope statements name and the
// set of objects the maps can speak for. The care throughout is to tell "the snapshot shows there
// is none" from "the snapshot did not cover this".
class SnapshotDelegatedFacts : public SnapshotFacts<DelegatedFacts, ExactDelegatedFacts> {
  public:
    using SnapshotFacts::SnapshotFacts;

    bool Scope(const std::string& roleId, std::vector<ScopeRow>& objects) override {
        db::Result scope;
        // After a failed read m_role stays empty, so InScope and SumsOf turn down every ID and the
        // later questions about objects do not rest on a scope that was not loaded.
        if (!m_snapshot.Read(ScopeStatement(roleId), scope)) return m_exact.Scope(roleId, objects);
        m_role = roleId;
        objects.reserve(static_cast<std::size_t>(scope.Rows()));
        for (int row = 0; row < scope.Rows(); ++row) {
            objects.push_back(
                {scope.Text(row, 0), scope.Text(row, 1), scope.Text(row, 2), scope.Text(row, 3)});
            std::int64_t key = 0;
            std::int64_t type = 0;
            // An object whose ID does not read as a number is still handed to the caller; it is
            // only left out of m_scope, so its figures are not taken from the maps.
            if (ReadId(objects.back().id, key) == IdText::Value) {
                // The type -1 stands for a "TypeID" that cannot be read. It equals no entry of
                // kObjectRowTypes, so ObjectRowOf answers Failed for such an object instead of
                // searching a map it may not belong to. For a repeated ID the first type is kept.
                m_scope.try_emplace(key, ReadId(objects.back().typeId, type) == IdText::Value ? type : -1);
            }
        }
        return true;
    }

    Answer TypeName(const std::string& typeId, std::string& name) override {
        const auto exact = [&] { return m_exact.TypeName(typeId, name); };
        std::int64_t key = 0;
        // When this yields an answer the question is settled here; the map is searched only when
        // it yields none.
        if (const auto answer = WithoutSnapshot(ReadId(typeId, key), exact)) return *answer;
        if (!Load(m_typeNamesLoaded, [this] { return LoadTypeNames(); })) return exact();
        const auto found = m_typeNames.find(key);
        if (found == m_typeNames.end()) return Answer::None;
        name = found->second;
        return Answer::Found;
    }

    Answer Live(const std::string& id) override {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        if (text == IdText::NotDecimal) return Answer::Failed;
        // LiveInScope covers the scope only, so for any other object absence from m_live would say
        // nothing. The scope test comes first and saves the load when the map could not answer
        // anyway.
        if (!InScope(text, key) || !Load(m_liveLoaded, [this] { return LoadLive(); }))
            return m_exact.Live(id);
        return m_live.contains(key) ? Answer::Found : Answer::None;
    }

    Answer EntrySet(bool protocolSet, const std::string& id, EntrySetRow& set) override {
        TwoTexts row;
        const Answer answer = ObjectRowOf(protocolSet ? kProtocolSet : kCategorySet, id, row);
        if (answer == Answer::Found) set = {std::move(row.first), std::move(row.second)};
        // ObjectRowOf answers Failed both for text that is not a decimal number and for objects
        // the snapshot did not cover. Only the second case is worth asking the exact source about;
        // the first stays Failed.
        if (answer == Answer::Failed && Decimal(id)) return m_exact.EntrySet(protocolSet, id, set);
        return answer;
    }

    Answer Reference(const std::string& source, const std::string& destination, std::string& count) override {
        const auto exact = [&] { return m_exact.Reference(source, destination, count); };
        PairKey key{};
        if (const auto answer = WithoutSnapshot(ReadPair(source, destination, key), exact)) return *answer;
        if (!Load(m_referencesLoaded, [this] { return LoadReferences(); })) return exact();
        const CountTexts::Count* found = m_references.Get(key);
        // CheckedReferences lists only the pairs it expects to be checked. A pair that is not in
        // the map was not looked up, which differs from one that was looked up and has no row, so
        // it goes to the exact source.
        if (found == nullptr) return exact();
        // The pair was looked up and the view has no row for it. A row with a NULL "Count" passes
        // this test and gives empty text.
        if (!CountTexts::HasRow(*found)) return Answer::None;
        count = m_counts.Text(*found);
        return Answer::Found;
    }

    std::optional<long long> SumReferences(ReferenceSum sum, const std::string& id) override {
        const auto exact = [&] { return m_exact.SumReferences(sum, id); };
        const Sums* sums = nullptr;
        // SumsOf sets the pointer only when it returns Value, so sums may be read only after this
        // line has let the call through.
        if (const auto answer = WithoutSnapshot(SumsOf(id, sums), exact)) return *answer;
        switch (sum) {
            case ReferenceSum::From:
                return sums->from;
            case ReferenceSum::To:
            case ReferenceSum::ToBySource:
                return sums->to;
            case ReferenceSum::EitherWay:
                // A reference from the object to itself is in both totals and would count twice.
                // With 10 to it, 7 from it and 2 of those from it to itself, the result is 10 + 7
                // - 2 = 15.
                return sums->to + sums->from - sums->self;
        }
        return std::nullopt;
    }

    std::optional<long long> CountReferencesFrom(const std::string& id) override {
        const auto exact = [&] { return m_exact.CountReferencesFrom(id); };
        const Sums* sums = nullptr;
        if (const auto answer = WithoutSnapshot(SumsOf(id, sums), exact)) return *answer;
        // Rows, not their "Count" values: two references from the object with counts 3 and 4 give
        // 2 here, but 7 as ReferenceSum::From.
        return sums->fromRows;
    }

    Answer PolicyPeriod(const std::string& id, PolicyPeriodRow& period) override {
        TwoTexts row;
        const Answer answer = ObjectRowOf(kPolicyPeriod, id, row);
        if (answer == Answer::Found) period = {std::move(row.first), std::move(row.second)};
        // As in EntrySet, a decimal ID that the loaded rows do not cover is asked again exactly,
        // while other text stays Failed.
        if (answer == Answer::Failed && Decimal(id)) return m_exact.PolicyPeriod(id, period);
        return answer;
    }

    Answer Parent(bool protocol, const std::string& id, std::string& parentId) override {
        TwoTexts row;
        const Answer answer = ObjectRowOf(protocol ? kProtocol : kCategory, id, row);
        // Only the first text carries the parent; the statement leaves the second one null for
        // these two kinds.
        if (answer == Answer::Found) parentId = std::move(row.first);
        if (answer == Answer::Failed && Decimal(id)) return m_exact.Parent(protocol, id, parentId);
        return answer;
    }

    std::optional<long long> CountReferrers(Referrers kind, const std::string& id) override {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        if (text == IdText::NotDecimal) return std::nullopt;
        // Child categories are counted with the grouped rows of kOwnCounts, so they need neither
        // the referrer index nor its load.
        if (kind == Referrers::ChildCategories)
            return Own(kChildCategories, text, key, [&] { return m_exact.CountReferrers(kind, id); });
        // An element test searches by the ID's text, so it also works for a decimal number too
        // large for the key. A link search needs the key and has to go to the exact source for
        // such an ID.
        if ((text != IdText::Value && !FoundByElementTest(kind)) ||
            !Load(m_referrersLoaded, [this] { return ReadReferrers(m_snapshot, m_referrers); })) {
            return m_exact.CountReferrers(kind, id);
        }
        const ReferrerIndex& index = m_referrers[static_cast<int>(kind)];
        const std::vector<int>* referrers = FoundByElementTest(kind) ? index.Element(id) : index.Link(key);
        // The index has no list for an object that nothing refers to, so a null pointer means a
        // count of 0, not a failure.
        return referrers == nullptr ? 0 : static_cast<long long>(referrers->size());
    }

    std::optional<long long> CountOwn(OwnCount count, const std::string& id) override {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        if (text == IdText::NotDecimal) return std::nullopt;
        // Text that is not decimal has been turned away above, as Own would pass it on to the
        // exact source.
        return Own(OwnCountKind(count), text, key, [&] { return m_exact.CountOwn(count, id); });
    }

    Answer Client(bool network, const std::string& id, ClientLinks& client) override {
        TwoTexts row;
        const Answer answer = ObjectRowOf(network ? kNetwork : kDirectoryObject, id, row);
        if (answer == Answer::Found) client = {std::move(row.first), std::move(row.second)};
        // Falls back on the same terms as EntrySet. A client whose recorded type is that of the
        // other view, such as a network asked for as a directory object, also comes this way.
        if (answer == Answer::Failed && Decimal(id)) return m_exact.Client(network, id, client);
        return answer;
    }

    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        const auto exact = [&] { return m_exact.ClientRule(ruleId, rule); };
        std::int64_t key = 0;
        if (const auto answer = WithoutSnapshot(ReadId(ruleId, key), exact)) return *answer;
        if (!Load(m_rulesLoaded, [this] { return LoadRules(); })) return exact();
        const auto found = m_rules.find(key);
        // All rules are loaded, so a missing key is a definite None and needs no second statement.
        if (found == m_rules.end()) return Answer::None;
        rule = found->second;
        return Answer::Found;
    }

  private:
    static bool Decimal(const std::string& id) { return model::IsDecimalInteger(id); }

    // Loads once; a load that fails is not tried again (the snapshot is over).
    template <typename Loader>
    bool Load(std::optional<bool>& loaded, Loader load) {
        // The optional has three states: empty before the first try, then true or false for good.
        // Testing only for true would send a failed statement again for every object in the list.
        if (!loaded) loaded = load();
        return *loaded;
    }

    // The empty role is checked as well as the map, since the scope statements cannot be built
    // without it.
    bool InScope(IdText text, std::int64_t key) const {
        return text == IdText::Value && !m_role.empty() && m_scope.contains(key);
    }

    // The object's row of one kind: Found, None (the view does not return
    // it), or Failed when the snapshot cannot say (not decimal, not in the
    // scope, or the statement failed) and the caller decides.
    Answer ObjectRowOf(int kind, const std::string& id, TwoTexts& row) {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        // The order of the tests matters: at() would throw for an unknown key, and InScope has
        // already ruled that out. The type must match because each branch of ObjectsInScope
        // returns objects of one type only. Asked for a category (54) as a protocol (55), the
        // protocol map has no row, yet that proves nothing about the view, so the answer is Failed
        // rather than None.
        if (!InScope(text, key) || m_scope.at(key) != kObjectRowTypes[kind] ||
            !Load(m_objectsLoaded, [this] { return LoadObjects(); })) {
            return Answer::Failed;
        }
        const auto found = m_objects[kind].find(key);
        if (found == m_objects[kind].end()) return Answer::None;
        // Copied, not moved, because the same object may be asked about again; callers then move
        // the texts out of their own copy.
        row = found->second;
        return Answer::Found;
    }

    IdText SumsOf(const std::string& id, const Sums*& sums) {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        if (text != IdText::Value) return text;
        // OutOfRange is used here for all that the sums cannot answer: no scope, a failed load or,
        // below, an object without a row. The callers thus handle these cases just like an ID too
        // large for the key.
        if (m_role.empty() || !Load(m_sumsLoaded, [this] { return LoadSums(); })) return IdText::OutOfRange;
        const auto found = m_sums.find(key);
        if (found == m_sums.end()) return IdText::OutOfRange;
        // The pointer stays valid because m_sums is filled once, before the first search, and not
        // changed afterwards.
        sums = &found->second;
        return IdText::Value;
    }

    template <typename Exact>
    std::optional<long long> Own(int kind, IdText text, std::int64_t key, Exact exact) {
        // Both callers have already dealt with text that is not decimal, so what goes to the exact
        // source here is an ID too large for the key or a failed load.
        if (text != IdText::Value || !Load(m_ownLoaded, [this] { return LoadOwnCounts(); })) return exact();
        const auto found = m_own[kind].find(key);
        // Grouping returns no row for an ID that nothing names, so a missing key is a true count
        // of 0.
        return found == m_own[kind].end() ? 0 : found->second;
    }

    bool LoadTypeNames() {
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kTypeNames), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (ReadId(rows.View(row, 0), key) == IdText::Value)
                m_typeNames.try_emplace(key, rows.Text(row, 1));
        }
        return true;
    }

    bool LoadLive() {
        db::Result rows;
        // Uses the role that Scope stored. Live loads this only after InScope has confirmed that
        // the role is set.
        if (!m_snapshot.Read(LiveInScope(m_role), rows)) return false;
        m_live.reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (ReadId(rows.View(row, 0), key) == IdText::Value) m_live.insert(key);
        }
        return true;
    }

    bool LoadObjects() {
        db::Result rows;
        if (!m_snapshot.Read(ObjectsInScope(m_role), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            const long long kind = model::ReadCount(rows.View(row, 0));
            std::int64_t key = 0;
            // The kind becomes an array index on the next line, so anything outside 0 to 6 has to
            // be dropped first.
            if (kind < 0 || kind >= kObjectRows || ReadId(rows.View(row, 1), key) != IdText::Value) continue;
            m_objects[kind].try_emplace(key, TwoTexts{rows.Text(row, 2), rows.Text(row, 3)});
        }
        return true;
    }

    bool LoadReferences() {
        db::Result rows;
        if (!m_snapshot.Read(CheckedReferences(m_role), rows)) return false;
        m_references.Reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            PairKey key{};
            // A pair with an ID that cannot be read on either side gets no entry. Reference then
            // finds nothing for it and asks the exact source instead of reporting None.
            if (ReadId(rows.View(row, 0), key.source) != IdText::Value ||
                ReadId(rows.View(row, 1), key.destination) != IdText::Value) {
                continue;
            }
            // Pairs without a row are stored too; that is how Reference can answer None without
            // another statement.
            m_references.Add(key, m_counts.Read(rows, row, 2));
        }
        return true;
    }

    bool LoadSums() {
        db::Result rows;
        if (!m_snapshot.Read(SumsInScope(m_role), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            // A skipped row leaves the object without an entry, and SumsOf then sends its
            // questions to the exact source rather than giving zeros.
            if (ReadId(rows.View(row, 0), key) != IdText::Value) continue;
            // A sum over no row is NULL, which reads as 0 like an empty sum.
            m_sums.try_emplace(
                key, Sums{model::ReadCount(rows.View(row, 1)), model::ReadCount(rows.View(row, 2)),
                          model::ReadCount(rows.View(row, 3)), model::ReadCount(rows.View(row, 4))});
        }
        return true;
    }

    bool LoadRules() {
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kClientRules), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (ReadId(rows.View(row, 0), key) == IdText::Value) {
                m_rules.try_emplace(key, ClientRuleRow{rows.Text(row, 0), rows.Text(row, 1)});
            }
        }
        return true;
    }

    bool LoadOwnCounts() {
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kOwnCounts), rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            const long long kind = model::ReadCount(rows.View(row, 0));
            std::int64_t key = 0;
            // Keeps the index into m_own within 0 to 4.
            if (kind < 0 || kind >= kOwnCountKinds || ReadId(rows.View(row, 1), key) != IdText::Value)
                continue;
            m_own[kind][key] = model::ReadCount(rows.View(row, 2));
        }
        return true;
    }

    std::string m_role;  // set once the scope came from the snapshot
    // The scope's objects with their types.
    std::unordered_map<std::int64_t, std::int64_t> m_scope;
    // Each optional flag like this one belongs to the container declared after it and is set by
    // Load alone. Read that container only once Load has returned true.
    std::optional<bool> m_typeNamesLoaded;
    std::unordered_map<std::int64_t, std::string> m_typeNames;
    std::optional<bool> m_liveLoaded;
    std::unordered_set<std::int64_t> m_live;
    std::optional<bool> m_objectsLoaded;
    std::array<std::unordered_map<std::int64_t, TwoTexts>, kObjectRows> m_objects;
    std::optional<bool> m_referencesLoaded;
    // Shared by loading and lookup: the entries of m_references are turned back into text through
    // this same object, so the two belong together.
    CountTexts m_counts;
    PairMap<CountTexts::Count> m_references;
    std::optional<bool> m_sumsLoaded;
    std::unordered_map<std::int64_t, Sums> m_sums;
    std::optional<bool> m_rulesLoaded;
    std::unordered_map<std::int64_t, ClientRuleRow> m_rules;
    std::optional<bool> m_referrersLoaded;
    // Indexed by the numeric value of Referrers and filled for all kinds in a single load.
    ReferrerIndex m_referrers[kReferrerKinds];
    std::optional<bool> m_ownLoaded;
    std::array<std::unordered_map<std::int64_t, long long>, kOwnCountKinds> m_own;
};

}  // namespace

// Hands out the base type, so the class can stay local to this file. The object starts with empty
// maps and is ready for other questions after Scope.
std::unique_ptr<DelegatedFacts> MakeSnapshotDelegatedFacts(db::Connection& db) {
    return std::make_unique<SnapshotDelegatedFacts>(db);
}

}  // namespace kestrane::analyses
