// What the Clients analysis asks about the policy database. The exact source
// answers each question with its own statement; the snapshot source reads the
// clients' references and the client rules in a few set-based statements and
// answers from memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/References.h"
#include "analyses/TextBlocks.h"
#include "db/Result.h"

namespace kestrane::analyses {

enum class ClientKind { Directory, Network };

// A client as its list statement returns it; the texts are those of the
// ClientList it came from and valid as long as that list holds them.
struct ClientRow {
    std::string_view objectId;
    std::string_view roleId;
    std::string_view ruleId;
    std::string_view name;
};

// The clients of one kind in the list statement's order: either the result
// of the list statement itself, or the clients' texts kept in a compact store
// of their own as their rows streamed by (a million clients cost their bytes
// and sixteen more each, not a result the client library holds whole).
class ClientList {
  public:
    // The rows of `result`, columns "ObjectID", "ManagingRoleID",
    // "ClientRuleID", "Name" first, in the result's order.
    void Assign(db::Result result);
    // A client kept in the list's own store, after those added before it;
    // `key` is the value of its "ObjectID", by which SortDescending orders.
    void Add(std::int64_t key, std::string_view objectId, std::string_view roleId, std::string_view ruleId,
             std::string_view name);
    // How SortDescending ended: in order; two keys are equal; or stopped
    // (in the last two cases the order is of no use).
    enum class Sorting { Sorted, KeysRepeat, Stopped };
    // Puts the added clients in the order of descending keys, in place, in
    // steps (SortInSteps.h) with `stopped` asked between them.
    Sorting SortDescending(const std::function<bool()>& stopped);
    // No clients.
    void Clear();
    std::size_t Size() const;
    ClientRow Row(std::size_t index) const;

  private:
    // A client of the store: the value of its "ObjectID", and its four texts.
    struct Kept {
        std::int64_t key;
        const char* texts;
    };

    db::Result m_result;
    TextBlocks m_texts;
    // A deque, so that a million clients are never copied to a larger array
    // while they stream in.
    std::deque<Kept> m_kept;
};

// The first row of a client rule: its "ObjectID" and "PolicyID".
struct ClientRuleRow {
    std::string objectId;
    std::string policyId;
};

class ClientFacts {
  public:
    virtual ~ClientFacts() = default;
    // The clients of one kind by descending "ObjectID"; false when they cannot be listed.
    virtual bool ListClients(ClientKind kind, ClientList& clients) = 0;
    // The reference row `source` -> `destination`.
    virtual Answer Reference(const std::string& source, const std::string& destination,
                             ReferenceRow& row) = 0;
    // The client rule `ruleId`.
    virtual Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) = 0;
};

// One statement per question, on its own.
class ExactClientFacts : public ClientFacts {
  public:
    explicit ExactClientFacts(db::Connection& db) : m_db(db) {}
    bool ListClients(ClientKind kind, ClientList& clients) override;
    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override;
    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override;

  private:
    db::Connection& m_db;
};

// From one snapshot; what the snapshot cannot answer, the exact statements do.
std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db);
// The same, asking `stopped` instead of the connection's stop flag whether to
// stop between the steps of ordering what it read; the connection's flag
// still ends the statements.
std::unique_ptr<ClientFacts> MakeSnapshotClientFactsStoppedBy(db::Connection& db,
                                                              std::function<bool()> stopped);

// The list statement of one kind of client.
db::Sql ClientListStatement(ClientKind kind);
// The client rule statement.
db::Sql ClientRuleStatement(const std::string& ruleId);

}  // namespace kestrane::analyses
