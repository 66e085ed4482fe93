// The Category/Protocol analysis' facts from one snapshot. Four statements
// carry what the theory and the fact need: the category and protocol lists as
// the exact source reads them, every referring object with its "Entries" or
// link in one statement, and the stored "Count" sums to, from and between each
// listed object in another. The repair walk, which only categories out of
// balance take, reads the reference rows around such a category in one
// statement, and once many categories walk, the rows of all of them in one;
// where two or more of one list's referrers lack their row, the order of the
// inserts is the order of the list, so the list's own statement runs there.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analyses/CategoryProtocolFacts.h"
#include "analyses/IdKey.h"
#include "analyses/ReferrerIndex.h"
#include "analyses/SnapshotFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// For every category and protocol the sums of "Count" over the references
// to it, from it, and from it to itself (which "either way" counts once).
constexpr db::Fragment kReferenceSums =
    "select o.id, (select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Dst\" = o.id), "
    "(select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Src\" = o.id), "
    "(select sum(coalesce(r.\"Count\", 0)) from \"View_References\" r where r.\"Src\" = o.id and r.\"Dst\" = "
    "o.id) from (select \"ObjectID\" as id from \"View_VTX_Categories\" union all select \"ObjectID\" from "
    "\"View_VTX_Protocols\") o";

// Every reference row from or to a category: what the repair walks of many
// categories ask for, read at once.
constexpr db::Fragment kCategoryReferences =
    "select \"Src\", \"Dst\" from \"View_References\" where \"Dst\" in (select \"ObjectID\" from "
    "\"View_VTX_Categories\") or \"Src\" in (select \"ObjectID\" from \"View_VTX_Categories\")";

// The repair walks that read the rows around their category one at a time;
// the next one reads the rows of every category instead.
constexpr int kWalksReadAlone = 16;

class SnapshotCategoryProtocolFacts
    : public SnapshotFacts<CategoryProtocolFacts, ExactCategoryProtocolFacts> {
  public:
    using SnapshotFacts::SnapshotFacts;

    bool ListObjects(ObjectKind kind, std::vector<ListedObject>& objects) override {
        db::Result list;
        if (!m_snapshot.Read(ObjectListStatement(kind), list)) return m_exact.ListObjects(kind, objects);
        objects = ListedObjects(list);
        if (kind == ObjectKind::Category) {
            for (const ListedObject& object : objects) {
                std::int64_t key = 0;
                if (ReadId(object.objectId, key) == IdText::Value) m_categories.insert(key);
            }
            // The child categories of a parent are the listed ones that name it.
            ReferrerIndex& children = m_referrers[static_cast<int>(Referrers::ChildCategories)];
            for (const ListedObject& object : objects) {
                const int child = static_cast<int>(children.ids.size());
                children.ids.push_back(object.objectId);
                std::int64_t parent = 0;
                if (ReadId(object.parentId, parent) == IdText::Value)
                    children.byLink[parent].push_back(child);
            }
            m_categoriesListed = true;
        }
        return true;
    }

    std::optional<long long> CountReferrers(Referrers kind, const std::string& id) override {
        std::int64_t key = 0;
        const IdText text = ReadId(id, key);
        if (text == IdText::NotDecimal) return std::nullopt;  // the statement would not be sent
        if ((text != IdText::Value && !FoundByElementTest(kind)) || !Ready(kind)) {
            return m_exact.CountReferrers(kind, id);
        }
        const std::vector<int>* referrers = Find(kind, id, key);
        return referrers == nullptr ? 0 : static_cast<long long>(referrers->size());
    }

    std::optional<long long> SumReferences(const std::string& id, bool eitherWay) override {
        const auto exact = [&] { return m_exact.SumReferences(id, eitherWay); };
        std::int64_t key = 0;
        if (const auto answer = WithoutSnapshot(ReadId(id, key), exact)) return *answer;
        if (!LoadSums()) return exact();
        const auto found = m_sums.find(key);
        if (found == m_sums.end()) return exact();
        const Sums& sums = found->second;
        return eitherWay ? sums.to + sums.from - sums.self : sums.to;
    }

    bool ListReferrers(Referrers kind, const std::string& id, std::vector<std::string>& sources) override {
        std::int64_t key = 0;
        if (ReadId(id, key) != IdText::Value || !ReferrerListStatement(kind, id).Valid() || !Ready(kind)) {
            return m_exact.ListReferrers(kind, id, sources);
        }
        sources.clear();
        const std::vector<int>* referrers = Find(kind, id, key);
        if (referrers == nullptr) return true;
        const ReferrerIndex& index = m_referrers[static_cast<int>(kind)];
        int missing = 0;
        for (const int referrer : *referrers) {
            sources.push_back(index.ids[static_cast<std::size_t>(referrer)]);
            if (Reference(sources.back(), id) == Answer::None) ++missing;
        }
        // The inserts follow the order of the list, which is the server's: it
        // matters from the second missing row on.
        if (missing >= 2) return ListInSnapshot(kind, id, sources);
        return true;
    }

    Answer Reference(const std::string& source, const std::string& destination) override {
        const auto exact = [&] { return m_exact.Reference(source, destination); };
        PairKey key{};
        if (const auto answer = WithoutSnapshot(ReadPair(source, destination, key), exact)) return *answer;
        if (!Around(key.source) && !Around(key.destination)) {
            const bool loaded = m_walksReadAlone < kWalksReadAlone ? LoadAround(source, destination, key)
                                                                   : LoadCategoryReferences();
            if (!loaded || (!Around(key.source) && !Around(key.destination))) return exact();
        }
        return m_present.Contains(key) ? Answer::Found : Answer::None;
    }

  private:
    // The referrers of a kind are in memory: the child categories come with
    // the category list, the others with the referrer statement.
    bool Ready(Referrers kind) {
        return kind == Referrers::ChildCategories ? m_categoriesListed : LoadReferrers();
    }

    const std::vector<int>* Find(Referrers kind, const std::string& id, std::int64_t key) const {
        const ReferrerIndex& index = m_referrers[static_cast<int>(kind)];
        return FoundByElementTest(kind) ? index.Element(id) : index.Link(key);
    }

    bool LoadReferrers() {
        if (!m_referrersLoaded) m_referrersLoaded = ReadReferrers(m_snapshot, m_referrers);
        return m_referrersLoaded;
    }

    bool LoadSums() {
        if (m_sumsLoaded) return true;
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kReferenceSums), rows)) return false;
        m_sumsLoaded = true;
        m_sums.reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t id = 0;
            if (ReadId(rows.View(row, 0), id) != IdText::Value) continue;
            // No row gives NULL, which reads as 0 like an empty sum.
            m_sums.try_emplace(id,
                               Sums{model::ReadCount(rows.View(row, 1)), model::ReadCount(rows.View(row, 2)),
                                    model::ReadCount(rows.View(row, 3))});
        }
        return true;
    }

    // Whether every reference row from and to `id` is in memory.
    bool Around(std::int64_t id) const {
        return m_around.contains(id) || (m_categoryReferencesLoaded && m_categories.contains(id));
    }

    // Every reference row from or to either end of the pair asked for.
    bool LoadAround(const std::string& source, const std::string& destination, const PairKey& key) {
        db::Sql sql("select \"Src\", \"Dst\" from \"View_References\" where \"Src\" in (");
        sql.Id(source)
            .Add(", ")
            .Id(destination)
            .Add(") or \"Dst\" in (")
            .Id(source)
            .Add(", ")
            .Id(destination)
            .Add(")");
        db::Result rows;
        if (!m_snapshot.Read(sql, rows)) return false;
        for (int row = 0; row < rows.Rows(); ++row) {
            PairKey present{};
            if (ReadId(rows.View(row, 0), present.source) == IdText::Value &&
                ReadId(rows.View(row, 1), present.destination) == IdText::Value) {
                m_present.Add(present, true);
            }
        }
        m_around.insert(key.source);
        m_around.insert(key.destination);
        ++m_walksReadAlone;
        return true;
    }

    bool LoadCategoryReferences() {
        if (m_categoryReferencesLoaded || !m_categoriesListed) return m_categoryReferencesLoaded;
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kCategoryReferences), rows)) return false;
        m_categoryReferencesLoaded = true;
        m_present.Reserve(m_present.Size() + static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            PairKey present{};
            if (ReadId(rows.View(row, 0), present.source) == IdText::Value &&
                ReadId(rows.View(row, 1), present.destination) == IdText::Value) {
                m_present.Add(present, true);
            }
        }
        return true;
    }

    bool ListInSnapshot(Referrers kind, const std::string& id, std::vector<std::string>& sources) {
        db::Result rows;
        if (!m_snapshot.Read(ReferrerListStatement(kind, id), rows))
            return m_exact.ListReferrers(kind, id, sources);
        sources = ReferrerIds(rows);
        return true;
    }

    // The listed categories.
    std::unordered_set<std::int64_t> m_categories;
    bool m_categoriesListed = false;
    bool m_referrersLoaded = false;
    ReferrerIndex m_referrers[kReferrerKinds];
    struct Sums {
        long long to;
        long long from;
        long long self;
    };
    bool m_sumsLoaded = false;
    std::unordered_map<std::int64_t, Sums> m_sums;
    // The objects whose reference rows, both ways, have been read, and those
    // rows; after kWalksReadAlone walks, the rows of every category.
    std::unordered_set<std::int64_t> m_around;
    int m_walksReadAlone = 0;
    bool m_categoryReferencesLoaded = false;
    PairMap<bool> m_present;
};

}  // namespace

std::unique_ptr<CategoryProtocolFacts> MakeSnapshotCategoryProtocolFacts(db::Connection& db) {
    return std::make_unique<SnapshotCategoryProtocolFacts>(db);
}

}  // namespace kestrane::analyses
