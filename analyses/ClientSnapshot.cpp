// The Clients analysis' facts from one snapshot, in three statements sent at
// once: each kind of client in the order of its list, and every client rule,
// each row with the "Count" of the reference row that the client (the rule)
// must have to its managing role (its policy).
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyses/ClientFacts.h"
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

    bool ListClients(ClientKind kind, std::vector<ClientRow>& clients) override {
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
            order.resize(static_cast<std::size_t>(list.Rows()));
            std::iota(order.begin(), order.end(), 0);
        }
        clients.clear();
        clients.reserve(order.size());
        m_references.Reserve(order.size());
        for (const int row : order) {
            clients.push_back({list.Text(row, 0), list.Text(row, 1), list.Text(row, 2), list.Text(row, 3)});
            AddReference(list, row, 0, 1, 4);
        }
        return true;
    }

    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override {
        const auto exact = [&] { return m_exact.Reference(source, destination, row); };
        PairKey key{};
        if (const auto answer = WithoutSnapshot(ReadPair(source, destination, key), exact)) return *answer;
        const std::optional<std::string>* found = m_references.Get(key);
        // A pair that came with no client and no rule is asked on its own.
        if (found == nullptr) return exact();
        if (!*found) return Answer::None;
        // The ends as the server writes the integers it compared.
        row = {std::to_string(key.source), std::to_string(key.destination), **found};
        return Answer::Found;
    }

    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        const auto exact = [&] { return m_exact.ClientRule(ruleId, rule); };
        std::int64_t key = 0;
        if (const auto answer = WithoutSnapshot(ReadId(ruleId, key), exact)) return *answer;
        if (!LoadRules()) return exact();
        const auto found = m_rules.find(key);
        if (found == m_rules.end()) return Answer::None;
        rule = found->second;
        return Answer::Found;
    }

  private:
    // The pair of a row and the "Count" text of its reference row, if any.
    void AddReference(const db::Result& rows, int row, int source, int destination, int count) {
        PairKey key{};
        if (ReadPair(rows.View(row, source), rows.View(row, destination), key) != IdText::Value) return;
        std::optional<std::string> text;
        if (!rows.IsNull(row, count)) text = rows.Text(row, count);
        m_references.Add(key, std::move(text));
    }

    bool LoadRules() {
        if (m_rulesLoaded) return true;
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kRulesWithReferences), rows)) return false;
        m_rulesLoaded = true;
        m_rules.reserve(static_cast<std::size_t>(rows.Rows()));
        m_references.Reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (ReadId(rows.View(row, 0), key) != IdText::Value) continue;
            m_rules.try_emplace(key, ClientRuleRow{rows.Text(row, 0), rows.Text(row, 1)});
            AddReference(rows, row, 0, 1, 2);
        }
        return true;
    }

    // Each pair that came with a client or a rule, with the "Count" text of
    // its reference row; none without a row.
    PairMap<std::optional<std::string>> m_references;
    bool m_rulesLoaded = false;
    std::unordered_map<std::int64_t, ClientRuleRow> m_rules;
};

}  // namespace

std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db) {
    return std::make_unique<SnapshotClientFacts>(db);
}

}  // namespace kestrane::analyses
