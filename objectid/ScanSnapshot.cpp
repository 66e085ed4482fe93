// The internal error scan's facts from one snapshot: the scan's own fixed
// statements, and for the IDs of each scan their "VersionedObjects" rows in
// one statement. A scan for the distinct values of a column that name no live
// object first counts them through the index of live versions: with none or
// one value the order of its rows is no question, and its own statement, which
// reads every live version, need not run.
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analyses/IdKey.h"
#include "analyses/SnapshotFacts.h"
#include "model/PolicyModel.h"
#include "objectid/ScanFacts.h"

namespace kestrane::analyses {
namespace {

// The exact lookup binds the ID as text for the server to read as "ID"'s
// type, an integer: a text it cannot read fails the statement. Only a plain
// decimal ID within that range is looked up here.
bool LookedUpHere(std::string_view id, std::int64_t& key) {
    return ReadId(id, key) == IdText::Value && key >= std::numeric_limits<std::int32_t>::min() &&
           key <= std::numeric_limits<std::int32_t>::max();
}

// How many distinct values the scan lists, and the least of them. The test is
// the scan's own: "not in" the live IDs is "not exists" for a value that is not
// NULL, and a live version without an "ObjectID" would make "not in" true for
// no value at all, so it makes the count 0 here too.
db::Sql CountStatement(const DanglingIdScan& scan) {
    db::Sql sql("select count(distinct c.\"");
    sql.Add(scan.column).Add("\"), min(c.\"").Add(scan.column).Add("\") from \"").Add(scan.table);
    sql.Add("\" c where c.\"").Add(scan.column).Add("\" is not null");
    if (scan.test == DanglingTest::DistinctNonZeroNotLive)
        sql.Add(" and c.\"").Add(scan.column).Add("\" != 0");
    sql.Add(" and not exists (select 1 from \"Versions\" v where v.\"ObjectID\" = c.\"")
        .Add(scan.column)
        .Add(
            "\" and v.\"EndViewID\" = 2147483647) and not exists (select 1 from \"Versions\" v where "
            "v.\"ObjectID\" is null and v.\"EndViewID\" = 2147483647)");
    return sql;
}

class SnapshotScanFacts : public SnapshotFacts<ScanFacts, ExactScanFacts> {
  public:
    using SnapshotFacts::SnapshotFacts;

    bool FirstColumn(db::Fragment statement, std::vector<std::string>& values) override {
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(statement), rows)) return m_exact.FirstColumn(statement, values);
        values = FirstColumnOf(rows);
        Pending(values);
        return true;
    }

    bool ScanIds(const DanglingIdScan& scan, std::vector<std::string>& values) override {
        if (scan.test == DanglingTest::AsWritten) return FirstColumn(scan.statement, values);
        db::Result counted;
        // A count that cannot be read leaves the scan to its own statement
        // (outside the snapshot, which ended with the failure).
        if (!m_snapshot.Read(CountStatement(scan), counted) || counted.Rows() != 1) {
            return FirstColumn(scan.statement, values);
        }
        const std::string_view count = counted.View(0, 0);
        if (count != "0" && count != "1") return FirstColumn(scan.statement, values);
        values.clear();
        if (count == "1") values.push_back(counted.Text(0, 1));
        Pending(values);
        return true;
    }

    LookupOutcome Lookup(const std::string& id, VersionedObject& object) override {
        std::int64_t key = 0;
        if (!LookedUpHere(id, key) || !LoadPending()) return m_exact.Lookup(id, object);
        const auto found = m_objects.find(key);
        if (found != m_objects.end()) {
            object = found->second;
            return LookupOutcome::Found;
        }
        if (m_absent.contains(key)) return LookupOutcome::NotFound;
        return m_exact.Lookup(id, object);
    }

  private:
    // The IDs the next lookups ask for.
    void Pending(const std::vector<std::string>& ids) {
        m_pending = ids;
        m_pendingLoaded = false;
    }

    // The objects of every ID the last statement returned, in one statement.
    bool LoadPending() {
        if (m_pendingLoaded) return true;
        std::vector<std::string> ids;
        std::unordered_set<std::int64_t> keys;
        for (const std::string& value : m_pending) {
            std::int64_t key = 0;
            if (LookedUpHere(value, key) && !m_objects.contains(key) && !m_absent.contains(key) &&
                keys.insert(key).second) {
                ids.push_back(value);
            }
        }
        if (!ids.empty()) {
            db::Sql sql(
                "select \"ID\", \"TypeID\", \"AuditName\", \"Path\" from \"VersionedObjects\" where \"ID\" "
                "in (");
            sql.IdList(model::Join(ids, ",")).Add(")");
            db::Result rows;
            if (!m_snapshot.Read(sql, rows)) return false;
            for (int row = 0; row < rows.Rows(); ++row) {
                std::int64_t key = 0;
                if (ReadId(rows.View(row, 0), key) != IdText::Value) continue;
                m_objects.try_emplace(key, VersionedObject{rows.Text(row, 0), rows.Text(row, 1),
                                                           rows.Text(row, 2), rows.Text(row, 3)});
            }
            for (const std::int64_t key : keys) {
                if (!m_objects.contains(key)) m_absent.insert(key);
            }
        }
        m_pendingLoaded = true;
        return true;
    }

    std::vector<std::string> m_pending;
    bool m_pendingLoaded = true;
    std::unordered_map<std::int64_t, VersionedObject> m_objects;
    std::unordered_set<std::int64_t> m_absent;
};

}  // namespace

std::unique_ptr<ScanFacts> MakeSnapshotScanFacts(db::Connection& db) {
    return std::make_unique<SnapshotScanFacts>(db);
}

}  // namespace kestrane::analyses
