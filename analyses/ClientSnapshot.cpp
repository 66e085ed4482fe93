// The Clients analysis' facts from one snapshot, in three statements sent at
// once: each kind of client in the order of its list, and every client rule,
// each row with the "Count" of the reference row that the client (the rule)
// must have to its managing role (its policy).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/ClientFacts.h"
#include "analyses/CountTexts.h"
#include "analyses/IdKey.h"
#include "analyses/SnapshotFacts.h"

namespace kestrane::analyses {
namespace {

// The clients of a kind as the list statement reads them, each with the
// "Count" text of its reference row to its managing role (an empty text when
// the row's "Count" is NULL), or NULL when there is no row. A pair with two
// rows fails the statement, so the exact statements answer instead. Unordered
// the server sends the rows as it joins them; they are put in the list's
// order here (see DescendingByObjectId).
db::Sql ClientsWithReferences(ClientKind kind, bool ordered = false) {
    db::Sql sql(
        "select c.\"ObjectID\",c.\"ManagingRoleID\",c.\"ClientRuleID\",c.\"Name\", (select "
        "coalesce(r.\"Count\"::text, '') from \"View_References\" r where r.\"Src\" = c.\"ObjectID\" and "
        "r.\"Dst\" = c.\"ManagingRoleID\") from ");
    sql.Add(kind == ClientKind::Directory ? db::Fragment("\"View_VTX_DirectoryObjects\" c")
                                          : db::Fragment("\"View_VTX_Networks\" c"));
    if (ordered) sql.Add(" order by c.\"ObjectID\" desc");
    return sql;
}

// The rows by descending "ObjectID", the list statement's order. Only integer
// IDs, each on one row, are put in order here; false otherwise (text IDs
// order as text, NULLs come first, and equal IDs in the server's own way), and
// the server orders the rows.
bool DescendingByObjectId(const db::Result& rows, std::vector<int>& order) {
    if (!rows.IntegerColumn(0)) return false;
    std::vector<std::pair<std::int64_t, int>> keys;
    keys.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
        std::int64_t key = 0;
        if (rows.IsNull(row, 0) || ReadId(rows.View(row, 0), key) != IdText::Value) return false;
        keys.emplace_back(key, row);
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].first == keys[i - 1].first) return false;
    }
    order.clear();
    order.reserve(keys.size());
    for (const auto& key : keys) order.push_back(key.second);
    return true;
}

// Every client rule with the "Count" text of its reference row to its policy.
constexpr db::Fragment kRulesWithReferences =
    "select c.\"ObjectID\", c.\"PolicyID\", (select coalesce(r.\"Count\"::text, '') from \"View_References\" "
    "r "
    "where r.\"Src\" = c.\"ObjectID\" and r.\"Dst\" = c.\"PolicyID\") from \"View_VTX_ClientRules\" c";

class SnapshotClientFacts : public SnapshotFacts<ClientFacts, ExactClientFacts> {
  public:
    using SnapshotFacts::SnapshotFacts;

    bool ListClients(ClientKind kind, ClientList& clients) override {
        if (kind == ClientKind::Directory) {
            // All three at once: the rules are taken in while the server lists
            // the directory objects, and it lists the networks while those are
            // decided.
            m_snapshot.ReadAhead({db::Sql(kRulesWithReferences), ClientsWithReferences(ClientKind::Directory),
                                  ClientsWithReferences(ClientKind::Network)});
            (void)LoadRules();
        }
        db::Result list;
        if (!m_snapshot.Read(ClientsWithReferences(kind), list)) return m_exact.ListClients(kind, clients);
        std::vector<int> order;
        if (!DescendingByObjectId(list, order)) {
            if (!m_snapshot.Read(ClientsWithReferences(kind, true), list)) {
                return m_exact.ListClients(kind, clients);
            }
            order.clear();
        }
        m_references.Reserve(static_cast<std::size_t>(list.Rows()));
        // Added in the list's order, so that where a pair repeats the first
        // client's row is the one kept, as before.
        if (order.empty()) {
            for (int row = 0; row < list.Rows(); ++row) AddReference(list, row, 0, 1, 4);
        } else {
            for (const int row : order) AddReference(list, row, 0, 1, 4);
        }
        // The clients are read from the result itself, which stays until the
        // pass is done.
        clients.Assign(std::move(list), std::move(order));
        return true;
    }

    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override {
        const auto exact = [&] { return m_exact.Reference(source, destination, row); };
        PairKey key{};
        if (const auto answer = WithoutSnapshot(ReadPair(source, destination, key), exact)) return *answer;
        const CountTexts::Count* found = m_references.Get(key);
        // A pair that came with no client and no rule is asked on its own.
        if (found == nullptr) return exact();
        if (!CountTexts::HasRow(*found)) return Answer::None;
        // The ends as the server writes the integers it compared.
        row = {std::to_string(key.source), std::to_string(key.destination), m_counts.Text(*found)};
        return Answer::Found;
    }

    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        const auto exact = [&] { return m_exact.ClientRule(ruleId, rule); };
        std::int64_t key = 0;
        if (const auto answer = WithoutSnapshot(ReadId(ruleId, key), exact)) return *answer;
        if (!LoadRules()) return exact();
        // The first row of the rule, as its statement would give it.
        const auto found = std::lower_bound(m_rules.begin(), m_rules.end(), RuleKey{key, 0});
        if (found == m_rules.end() || found->id != key) return Answer::None;
        rule = {m_ruleRows.Text(found->row, 0), m_ruleRows.Text(found->row, 1)};
        return Answer::Found;
    }

  private:
    // A client rule's ID and its row in the rules' result, ordered by ID,
    // then row.
    struct RuleKey {
        std::int64_t id;
        int row;
        bool operator<(const RuleKey& other) const {
            return id != other.id ? id < other.id : row < other.row;
        }
    };

    // The pair of a row and the "Count" text of its reference row, if any.
    void AddReference(const db::Result& rows, int row, int source, int destination, int count) {
        PairKey key{};
        if (ReadPair(rows.View(row, source), rows.View(row, destination), key) != IdText::Value) return;
        m_references.Add(key, m_counts.Read(rows, row, count));
    }

    bool LoadRules() {
        if (m_rulesLoaded) return true;
        if (!m_snapshot.Read(db::Sql(kRulesWithReferences), m_ruleRows)) return false;
        m_rulesLoaded = true;
        const int rows = m_ruleRows.Rows();
        m_rules.reserve(static_cast<std::size_t>(rows));
        m_references.Reserve(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            std::int64_t key = 0;
            if (ReadId(m_ruleRows.View(row, 0), key) != IdText::Value) continue;
            m_rules.push_back({key, row});
            AddReference(m_ruleRows, row, 0, 1, 2);
        }
        std::sort(m_rules.begin(), m_rules.end());
        return true;
    }

    // Each pair that came with a client or a rule, with the "Count" text of
    // its reference row; none without a row.
    CountTexts m_counts;
    PairMap<CountTexts::Count> m_references;
    bool m_rulesLoaded = false;
    // Every client rule as read, and their IDs in order.
    db::Result m_ruleRows;
    std::vector<RuleKey> m_rules;
};

}  // namespace

std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db) {
    return std::make_unique<SnapshotClientFacts>(db);
}

}  // namespace kestrane::analyses
