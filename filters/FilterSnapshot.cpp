// The filter analysis' facts from one snapshot: the lists as the exact source
// reads them, and every reference row of every category set and protocol set
// in one statement, kept as read and indexed by set.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "analyses/IdKey.h"
#include "analyses/SnapshotFacts.h"
#include "filters/FilterFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// Both kinds of set are covered at once, so a single load serves category and protocol questions
// alike. The code below reads the columns by position: 0 is "Src", 1 is "Dst", 2 is "Count".
constexpr db::Fragment kSetReferences =
    "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" in (select \"ObjectID\" from "
    "\"View_VTX_CategorySets\" union all select \"ObjectID\" from \"View_VTX_ProtocolSets\")";

// ListSets has to run before the per-set questions: it fills m_listed, and RowsOf hands out rows
// only for sets found there. The first question about a listed set then loads the references, and
// later ones reuse them. Whatever the snapshot cannot settle goes to m_exact, so a skipped or
// failed listing costs extra statements, not answers.
class SnapshotFilterFacts : public SnapshotFacts<FilterFacts, ExactFilterFacts> {
  public:
    using SnapshotFacts::SnapshotFacts;

    bool ListObjectIds(FilterKind kind, std::vector<std::string>& ids) override {
        db::Result result;
        // The statement is the exact source's own, so columns and order are the same whichever way
        // the list is read.
        if (!m_snapshot.Read(ObjectIdListStatement(kind), result)) return m_exact.ListObjectIds(kind, ids);
        ids.reserve(static_cast<std::size_t>(result.Rows()));
        for (int row = 0; row < result.Rows(); ++row) ids.push_back(result.Text(row, 0));
        return true;
    }

    bool ListSets(FilterKind kind, std::vector<SetRow>& sets) override {
        db::Result result;
        if (!m_snapshot.Read(SetListStatement(kind), result)) return m_exact.ListSets(kind, sets);
        sets = SetRows(result);
        for (const SetRow& set : sets) {
            std::int64_t key = 0;
            // A set whose ID does not read as a number stays in `sets` but is not marked as
            // listed.
            if (ReadId(set.objectId, key) == IdText::Value) m_listed.insert(key);
        }
        return true;
    }

    Answer DefaultReference(const std::string& set, const std::string& disposition,
                            std::string& count) override {
        // Wrapped in a lambda so that the exact statement is sent only if the snapshot turns out
        // to be unable to answer.
        const auto exact = [&] { return m_exact.DefaultReference(set, disposition, count); };
        const std::vector<int>* rows = nullptr;
        if (const auto answer = WithoutSnapshot(RowsOf(set, rows), exact)) return *answer;
        std::int64_t dispositionKey = 0;
        if (const auto answer = WithoutSnapshot(ReadId(disposition, dispositionKey), exact)) return *answer;
        for (const int row : *rows) {
            std::int64_t destination = 0;
            // IDs are compared as numbers, not as texts. A row whose "Dst" does not read as a
            // number is passed over here, while NonMemberReferences gives up the snapshot for such
            // a row.
            if (ReadId(m_references.View(row, 1), destination) == IdText::Value &&
                destination == dispositionKey) {
                count = m_references.Text(row, 2);
                return Answer::Found;
            }
        }
        return Answer::None;
    }

    std::optional<long long> SumReferencesFrom(const std::string& set) override {
        const auto exact = [&] { return m_exact.SumReferencesFrom(set); };
        const std::vector<int>* rows = nullptr;
        if (const auto answer = WithoutSnapshot(RowsOf(set, rows), exact)) return *answer;
        long long sum = 0;
        // ReadCount turns a text without leading digits into 0, so counts "3", "" and "4" sum to
        // 7. A listed set without reference rows sums to 0, which is an answer and not a failure.
        for (const int row : *rows) sum += model::ReadCount(m_references.View(row, 2));
        return sum;
    }

    bool NonMemberReferences(const std::string& set, const std::vector<std::string>& members,
                             std::vector<StoredCount>& stored) override {
        // The statement is sent only with a set ID and a list of members that
        // pass the decimal check; an empty list does not.
        if (!NonMemberStatement(set, members).Valid()) return false;
        std::unordered_set<std::int64_t> memberKeys;
        for (const std::string& member : members) {
            std::int64_t key = 0;
            if (ReadId(member, key) != IdText::Value)
                return m_exact.NonMemberReferences(set, members, stored);
            memberKeys.insert(key);
        }
        const std::vector<int>* rows = nullptr;
        if (RowsOf(set, rows) != IdText::Value) return m_exact.NonMemberReferences(set, members, stored);
        // Rows are gathered here first and `stored` is filled only once every "Dst" has been read.
        // The fallback inside the loop therefore hands over `stored` untouched, without half of
        // the snapshot's rows in it.
        std::vector<std::pair<std::int64_t, int>> kept;
        for (const int row : *rows) {
            std::int64_t destination = 0;
            if (ReadId(m_references.View(row, 1), destination) != IdText::Value) {
                return m_exact.NonMemberReferences(set, members, stored);
            }
            if (!memberKeys.contains(destination)) kept.emplace_back(destination, row);
        }
        // Sorting the numeric keys gives 120, 35, 9, where sorting the texts would put "9" first.
        // Being stable, it leaves rows with the same "Dst" in the order they were read.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [destination, row] : kept)
            stored.emplace_back(m_references.Text(row, 1), m_references.Text(row, 2));
        return true;
    }

  private:
    // The reference rows of a listed set, read once for every set. Value
    // when `rows` is set; OutOfRange also when the snapshot cannot answer.
    IdText RowsOf(const std::string& set, const std::vector<int>*& rows) {
        std::int64_t key = 0;
        const IdText text = ReadId(set, key);
        if (text != IdText::Value) return text;
        // Membership is tested first, so a question about an unlisted set does not trigger the
        // load.
        if (!m_listed.contains(key) || !LoadReferences()) return IdText::OutOfRange;
        // Static because the caller receives a pointer to it; it lets a listed set without
        // references count as answered.
        static const std::vector<int> kNone;
        const auto found = m_rowsOf.find(key);
        rows = found == m_rowsOf.end() ? &kNone : &found->second;
        return IdText::Value;
    }

    bool LoadReferences() {
        if (m_loaded) return true;
        // After a failed read m_loaded stays false, so the next question tries again.
        if (!m_snapshot.Read(db::Sql(kSetReferences), m_references)) return false;
        m_loaded = true;
        for (int row = 0; row < m_references.Rows(); ++row) {
            std::int64_t source = 0;
            if (ReadId(m_references.View(row, 0), source) == IdText::Value) m_rowsOf[source].push_back(row);
        }
        return true;
    }

    std::unordered_set<std::int64_t> m_listed;
    bool m_loaded = false;
    // m_rowsOf holds row numbers into this result, so the two belong together and must not change
    // after loading; RowsOf also hands out pointers to the vectors in m_rowsOf.
    db::Result m_references;
    std::unordered_map<std::int64_t, std::vector<int>> m_rowsOf;
};

}  // namespace

std::unique_ptr<FilterFacts> MakeSnapshotFilterFacts(db::Connection& db) {
    return std::make_unique<SnapshotFilterFacts>(db);
}

}  // namespace kestrane::analyses
