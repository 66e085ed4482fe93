// The Clients analysis' facts from one snapshot: the client lists as the exact
// source reads them, the reference row of every client and of every client
// rule in one statement, and every client rule in another.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "analyses/ClientFacts.h"
#include "analyses/IdKey.h"
#include "analyses/Snapshot.h"

namespace kestrane::analyses {
namespace {

// For every client and its managing role, and every client rule and its
// policy, the "Count" of their reference row as text (an empty text when the
// row's "Count" is NULL), or NULL when there is no row. A pair with two rows
// fails the statement, so the exact statements answer instead.
constexpr db::Fragment kClientReferences =
    "select c.s, c.d, (select coalesce(r.\"Count\"::text, '') from \"View_References\" r where r.\"Src\" = "
    "c.s "
    "and r.\"Dst\" = c.d) from (select \"ObjectID\" as s, \"ManagingRoleID\" as d from "
    "\"View_VTX_DirectoryObjects\" union all select \"ObjectID\", \"ManagingRoleID\" from "
    "\"View_VTX_Networks\" "
    "union all select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\") c";

constexpr db::Fragment kClientRules = "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\"";

class SnapshotClientFacts : public ClientFacts {
  public:
    explicit SnapshotClientFacts(db::Connection& db) : m_snapshot(db), m_exact(db) {}

    bool ListClients(ClientKind kind, std::vector<ClientRow>& clients) override {
        db::Result list;
        if (!m_snapshot.Read(ClientListStatement(kind), list)) return m_exact.ListClients(kind, clients);
        clients.clear();
        clients.reserve(static_cast<std::size_t>(list.Rows()));
        for (int row = 0; row < list.Rows(); ++row) {
            clients.push_back({list.Text(row, 0), list.Text(row, 1), list.Text(row, 2), list.Text(row, 3)});
        }
        return true;
    }

    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override {
        PairKey key{};
        switch (Pair(source, destination, key)) {
            case IdText::NotDecimal:
                return Answer::Failed;  // the statement would not be sent
            case IdText::OutOfRange:
                return ExactReference(source, destination, row);
            case IdText::Value:
                break;
        }
        if (!LoadReferences()) return ExactReference(source, destination, row);
        const std::optional<std::string>* found = m_references.Get(key);
        // A pair that the statement did not cover is not a client's or a rule's.
        if (found == nullptr) return ExactReference(source, destination, row);
        if (!*found) return Answer::None;
        // The ends as the server writes the integers it compared.
        row = {std::to_string(key.source), std::to_string(key.destination), **found};
        return Answer::Found;
    }

    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        std::int64_t key = 0;
        switch (ReadId(ruleId, key)) {
            case IdText::NotDecimal:
                return Answer::Failed;
            case IdText::OutOfRange:
                return ExactClientRule(ruleId, rule);
            case IdText::Value:
                break;
        }
        if (!LoadRules()) return ExactClientRule(ruleId, rule);
        const auto found = m_rules.find(key);
        if (found == m_rules.end()) return Answer::None;
        rule = found->second;
        return Answer::Found;
    }

  private:
    static IdText Pair(std::string_view source, std::string_view destination, PairKey& key) {
        const IdText first = ReadId(source, key.source);
        const IdText second = ReadId(destination, key.destination);
        if (first == IdText::NotDecimal || second == IdText::NotDecimal) return IdText::NotDecimal;
        if (first == IdText::OutOfRange || second == IdText::OutOfRange) return IdText::OutOfRange;
        return IdText::Value;
    }

    bool LoadReferences() {
        if (m_referencesLoaded) return true;
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kClientReferences), rows)) return false;
        m_referencesLoaded = true;
        m_references.Reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            PairKey key{};
            if (Pair(rows.View(row, 0), rows.View(row, 1), key) != IdText::Value) continue;
            std::optional<std::string> count;
            if (!rows.IsNull(row, 2)) count = rows.Text(row, 2);
            m_references.Add(key, std::move(count));
        }
        return true;
    }

    bool LoadRules() {
        if (m_rulesLoaded) return true;
        db::Result rows;
        if (!m_snapshot.Read(db::Sql(kClientRules), rows)) return false;
        m_rulesLoaded = true;
        m_rules.reserve(static_cast<std::size_t>(rows.Rows()));
        for (int row = 0; row < rows.Rows(); ++row) {
            std::int64_t key = 0;
            if (ReadId(rows.View(row, 0), key) != IdText::Value) continue;
            m_rules.try_emplace(key, ClientRuleRow{rows.Text(row, 0), rows.Text(row, 1)});
        }
        return true;
    }

    // The exact statement, inside the snapshot while it lasts.
    Answer ExactReference(const std::string& source, const std::string& destination, ReferenceRow& row) {
        db::Result result;
        if (!m_snapshot.Read(ReferenceBetween(source, destination), result)) {
            return m_exact.Reference(source, destination, row);
        }
        if (result.Rows() == 0) return Answer::None;
        row = {result.Text(0, 0), result.Text(0, 1), result.Text(0, 2)};
        return Answer::Found;
    }

    Answer ExactClientRule(const std::string& ruleId, ClientRuleRow& rule) {
        db::Result result;
        if (!m_snapshot.Read(ClientRuleStatement(ruleId), result)) return m_exact.ClientRule(ruleId, rule);
        if (result.Rows() == 0) return Answer::None;
        rule = {result.Text(0, 0), result.Text(0, 1)};
        return Answer::Found;
    }

    Snapshot m_snapshot;
    ExactClientFacts m_exact;
    bool m_referencesLoaded = false;
    // Each covered pair with the "Count" text of its row, none without a row.
    PairMap<std::optional<std::string>> m_references;
    bool m_rulesLoaded = false;
    std::unordered_map<std::int64_t, ClientRuleRow> m_rules;
};

}  // namespace

std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db) {
    return std::make_unique<SnapshotClientFacts>(db);
}

}  // namespace kestrane::analyses
