// The Clients analysis' facts from one snapshot, in three statements sent at
// once: each kind of client in the order of its list, and every client rule,
// each row with the "Count" of the reference row that the client (the rule)
// must have to its managing role (its policy).
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/ClientFacts.h"
#include "analyses/CountTexts.h"
#include "analyses/IdKey.h"
#include "analyses/SnapshotFacts.h"
#include "analyses/SortInSteps.h"
#include "analyses/TextBlocks.h"
#include "db/RowStream.h"

namespace kestrane::analyses {
namespace {

// The clients of a kind as the list statement reads them, each with the
// "Count" text of its reference row to its managing role (an empty text when
// the row's "Count" is NULL), or NULL when there is no row. A pair with two
// rows fails the statement, so the exact statements answer instead. Unordered
// the server sends the rows as it joins them; they are put in the list's
// order here (see ListClients).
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

// The pairs of one statement's rows, each with the "Count" text of its
// reference row: sorted once, then searched by halves. A deque, so that a
// million pairs are never copied to a larger array while they stream in.
// When a pair came twice, the first one's count is the one kept.
class ReferenceBatch {
  public:
    void Add(const PairKey& key, CountTexts::Count count) {
        m_entries.push_back({key, count});
        m_sorted = false;
    }
    // Sorts the pairs in place, in steps with `stopped` asked between them
    // (SortInSteps.h). `unique`: no pair came twice, so any order of equal
    // pairs will do; otherwise the order in which they came is kept among
    // equal pairs. False when stopped: the batch is then empty.
    bool Sort(bool unique, const std::function<bool()>& stopped) {
        if (m_sorted) return true;
        const auto less = [](const Entry& a, const Entry& b) { return Less(a.key, b.key); };
        if (std::is_sorted(m_entries.begin(), m_entries.end(), less)) {
            // Already in order: as a list read by ascending IDs.
        } else if (std::adjacent_find(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                       return !Less(b.key, a.key);
                   }) == m_entries.end()) {
            // Strictly the other way round: as a list read by descending IDs.
            std::reverse(m_entries.begin(), m_entries.end());
        } else if (!SortInSteps(m_entries, less, !unique, stopped)) {
            Clear();
            return false;
        }
        m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                    [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                        m_entries.end());
        m_sorted = true;
        return true;
    }
    const CountTexts::Count* Get(const PairKey& key) {
        (void)Sort(false, [] { return false; });
        const auto found =
            std::lower_bound(m_entries.begin(), m_entries.end(), key,
                             [](const Entry& entry, const PairKey& k) { return Less(entry.key, k); });
        return found != m_entries.end() && found->key == key ? &found->count : nullptr;
    }
    void Clear() {
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_sorted = true;
    }

  private:
    struct Entry {
        PairKey key;
        CountTexts::Count count;
    };
    static bool Less(const PairKey& a, const PairKey& b) {
        return a.source != b.source ? a.source < b.source : a.destination < b.destination;
    }

    std::deque<Entry> m_entries;
    bool m_sorted = true;
};

// A list's rows taken in as they arrive, kept as the list keeps them: the
// clients, their pairs, and whether every row so far had an integer ID.
struct Arriving {
    db::RowStream rows;
    ClientList clients;
    ReferenceBatch references;
    bool orderable = true;
    // The rows are over (End() of `rows` tells how).
    bool over = false;
};

// Every client rule with the "Count" text of its reference row to its policy.
constexpr db::Fragment kRulesWithReferences =
    "select c.\"ObjectID\", c.\"PolicyID\", (select coalesce(r.\"Count\"::text, '') from \"View_References\" "
    "r "
    "where r.\"Src\" = c.\"ObjectID\" and r.\"Dst\" = c.\"PolicyID\") from \"View_VTX_ClientRules\" c";

class SnapshotClientFacts : public SnapshotFacts<ClientFacts, ExactClientFacts> {
  public:
    SnapshotClientFacts(db::Connection& db, std::function<bool()> stopped)
        : SnapshotFacts(db), m_stopped(std::move(stopped)) {}

    bool ListClients(ClientKind kind, ClientList& clients) override {
        const bool listed = ReadList(kind, clients);
        // The networks' rows come while the directory objects are decided:
        // they are taken in meanwhile (TakeInNetworks), so that neither the
        // networks' pass nor a Cancel has to read them all at once.
        if (listed && kind == ClientKind::Directory) {
            if (std::optional<db::RowStream> rows =
                    m_snapshot.TakeAheadRows(ClientsWithReferences(ClientKind::Network))) {
                m_networks.emplace();
                m_networks->rows = std::move(*rows);
            }
        }
        return listed;
    }

    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override {
        if (m_networks && --m_untilTakeIn <= 0) {
            m_untilTakeIn = kTakeInEvery;
            TakeInNetworks(false);
        }
        const auto exact = [&] {
            TakeInNetworks(true);
            return m_exact.Reference(source, destination, row);
        };
        PairKey key{};
        if (const auto answer = WithoutSnapshot(ReadPair(source, destination, key), exact)) return *answer;
        // The pairs in the order they came: the rules', the directory
        // objects', the networks'.
        const CountTexts::Count* found = nullptr;
        for (ReferenceBatch& batch : m_references) {
            if ((found = batch.Get(key)) != nullptr) break;
        }
        // A pair that came with no client and no rule is asked on its own.
        if (found == nullptr) return exact();
        if (!CountTexts::HasRow(*found)) return Answer::None;
        // The ends as the server writes the integers it compared.
        row = {std::to_string(key.source), std::to_string(key.destination), m_counts.Text(*found)};
        return Answer::Found;
    }

    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        const auto exact = [&] {
            TakeInNetworks(true);
            return m_exact.ClientRule(ruleId, rule);
        };
        std::int64_t key = 0;
        if (const auto answer = WithoutSnapshot(ReadId(ruleId, key), exact)) return *answer;
        if (!m_rulesLoaded) TakeInNetworks(true);
        if (!LoadRules()) return m_stopped() ? Answer::Failed : exact();
        // The first row of the rule, as its statement would give it.
        const auto found = std::lower_bound(m_rules.begin(), m_rules.end(), key,
                                            [](const RuleKey& r, std::int64_t id) { return r.id < id; });
        if (found == m_rules.end() || found->id != key) return Answer::None;
        const char* at = found->texts;
        rule.objectId = TextBlocks::Next(at);
        rule.policyId = TextBlocks::Next(at);
        return Answer::Found;
    }

  private:
    // The list of one kind of client and its pairs.
    bool ReadList(ClientKind kind, ClientList& clients) {
        if (kind == ClientKind::Directory) {
            // All three at once: the rules are taken in while the server lists
            // the directory objects, and it lists the networks while those are
            // decided.
            m_snapshot.ReadAhead({db::Sql(kRulesWithReferences), ClientsWithReferences(ClientKind::Directory),
                                  ClientsWithReferences(ClientKind::Network)});
            // A run stopped while the rules were put in order reads nothing more.
            if (!LoadRules() && m_stopped()) return Stop(clients, m_references[kDirectory]);
        }
        ReferenceBatch& references = m_references[kind == ClientKind::Directory ? kDirectory : kNetwork];
        clients.Clear();
        references.Clear();
        // The rows as the server joins them, each kept with the value of its
        // "ObjectID", then put in the list's order (by descending "ObjectID")
        // here. Only integer IDs, each on one row, are ordered here; text IDs
        // order as text, NULLs come first, and equal IDs in the server's own
        // way, so then the server orders the rows.
        bool orderable = true;
        db::Result end;
        bool read = false;
        if (kind == ClientKind::Network && m_networks) {
            // Taken in while the directory objects were decided: the rest now.
            Arriving& arriving = *m_networks;
            read = m_snapshot.FinishRows(
                arriving.rows,
                [&](const db::RowStream& row) {
                    KeepOrderable(row, arriving.orderable, arriving.clients, arriving.references);
                },
                &end);
            clients = std::move(arriving.clients);
            references = std::move(arriving.references);
            orderable = arriving.orderable;
            m_networks.reset();
        } else {
            read = m_snapshot.ReadRows(
                ClientsWithReferences(kind),
                [&](const db::RowStream& row) { KeepOrderable(row, orderable, clients, references); }, &end);
        }
        if (!read) return ListExactly(kind, clients, references);
        if (orderable && end.IntegerColumn(0)) {
            switch (clients.SortDescending(m_stopped)) {
                case ClientList::Sorting::Sorted:
                    // One pair per client: its "ObjectID" is no other client's.
                    return references.Sort(true, m_stopped) || Stop(clients, references);
                case ClientList::Sorting::Stopped:
                    return Stop(clients, references);
                case ClientList::Sorting::KeysRepeat:
                    break;
            }
        }
        clients.Clear();
        references.Clear();
        // In the server's order, so that where a pair repeats the first
        // client's row is the one kept, as before.
        if (!m_snapshot.ReadRows(ClientsWithReferences(kind, true),
                                 [&](const db::RowStream& row) { Keep(row, 0, clients, references); })) {
            return ListExactly(kind, clients, references);
        }
        return references.Sort(false, m_stopped) || Stop(clients, references);
    }

    // Which batch of pairs: they came in this order.
    static constexpr std::size_t kRules = 0;
    static constexpr std::size_t kDirectory = 1;
    static constexpr std::size_t kNetwork = 2;

    // A client rule's ID and its texts ("ObjectID", "PolicyID").
    struct RuleKey {
        std::int64_t id;
        const char* texts;
    };

    // A client row as ReadList takes it: while every row so far has an
    // integer ID (`orderable`), kept with its value; the first that has none
    // drops what was kept, as the server then orders the rows.
    void KeepOrderable(const db::RowStream& row, bool& orderable, ClientList& clients,
                       ReferenceBatch& references) {
        if (!orderable) return;
        std::int64_t key = 0;
        if (!row.IntegerColumn(0) || row.IsNull(0) || ReadId(row.View(0), key) != IdText::Value) {
            orderable = false;
            clients.Clear();
            references.Clear();
            return;
        }
        Keep(row, key, clients, references);
    }

    // Takes in the networks' rows that have arrived, or (`all`) every one of
    // them, before any other statement runs on the connection.
    void TakeInNetworks(bool all) {
        if (!m_networks || m_networks->over) return;
        Arriving& arriving = *m_networks;
        for (;;) {
            const db::RowStream::Arrival arrival =
                all ? (arriving.rows.Next() ? db::RowStream::Arrival::Row : db::RowStream::Arrival::Over)
                    : arriving.rows.NextArrived();
            if (arrival == db::RowStream::Arrival::Waiting) return;
            if (arrival == db::RowStream::Arrival::Over) {
                arriving.over = true;
                return;
            }
            KeepOrderable(arriving.rows, arriving.orderable, arriving.clients, arriving.references);
        }
    }

    // A client row of the list statement: its texts into the list, the pair
    // of the client and its managing role into `references`.
    void Keep(const db::RowStream& row, std::int64_t key, ClientList& clients, ReferenceBatch& references) {
        clients.Add(key, row.View(0), row.View(1), row.View(2), row.View(3));
        PairKey pair{};
        if (ReadPair(row.View(0), row.View(1), pair) != IdText::Value) return;
        references.Add(pair, m_counts.Read(row.IsNull(4), row.View(4)));
    }

    // The run is being stopped: what was read so far is dropped unused, and
    // the list fails.
    static bool Stop(ClientList& clients, ReferenceBatch& references) {
        clients.Clear();
        references.Clear();
        return false;
    }

    // The list from the exact statements, when the snapshot could not give it.
    bool ListExactly(ClientKind kind, ClientList& clients, ReferenceBatch& references) {
        clients.Clear();
        references.Clear();
        return m_exact.ListClients(kind, clients);
    }

    bool LoadRules() {
        if (m_rulesLoaded) return true;
        ReferenceBatch& references = m_references[kRules];
        const bool read = m_snapshot.ReadRows(db::Sql(kRulesWithReferences), [&](const db::RowStream& row) {
            std::int64_t key = 0;
            if (ReadId(row.View(0), key) != IdText::Value) return;
            m_rules.push_back({key, m_ruleTexts.Append({row.View(0), row.View(1)})});
            PairKey pair{};
            if (ReadPair(row.View(0), row.View(1), pair) != IdText::Value) return;
            references.Add(pair, m_counts.Read(row.IsNull(2), row.View(2)));
        });
        // By ID; a rule on several rows keeps its rows in the order read.
        const auto byId = [](const RuleKey& a, const RuleKey& b) { return a.id < b.id; };
        if (!read ||
            (!std::is_sorted(m_rules.begin(), m_rules.end(), byId) &&
             !SortInSteps(m_rules, byId, true, m_stopped)) ||
            !references.Sort(false, m_stopped)) {
            m_rules.clear();
            m_ruleTexts.Clear();
            references.Clear();
            return false;
        }
        m_rulesLoaded = true;
        return true;
    }

    // Asked between the steps of putting what was read in order: the run is
    // being stopped.
    std::function<bool()> m_stopped;
    // The networks' rows as they arrive while the directory objects are
    // decided, kept as ReadList keeps them; searched by nothing until the
    // networks' pass takes them.
    std::optional<Arriving> m_networks;
    // Directory objects are decided a few hundred at a time between two
    // looks at what has arrived (each asks two pairs).
    static constexpr int kTakeInEvery = 1024;
    int m_untilTakeIn = 0;
    // Each pair that came with a rule or a client, with the "Count" text of
    // its reference row; none without a row.
    CountTexts m_counts;
    ReferenceBatch m_references[3];
    bool m_rulesLoaded = false;
    // Every client rule as read, ordered by ID, and their texts.
    std::deque<RuleKey> m_rules;
    TextBlocks m_ruleTexts;
};

}  // namespace

std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db) {
    return std::make_unique<SnapshotClientFacts>(db, [&db] { return db.StopRequested(); });
}

std::unique_ptr<ClientFacts> MakeSnapshotClientFactsStoppedBy(db::Connection& db,
                                                              std::function<bool()> stopped) {
    return std::make_unique<SnapshotClientFacts>(db, std::move(stopped));
}

}  // namespace kestrane::analyses
