// What the Clients analysis asks about the policy database. The exact source
// answers each question with its own statement; the snapshot source reads the
// clients' references and the client rules in a few set-based statements and
// answers from memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/References.h"

namespace kestrane::analyses {

enum class ClientKind { Directory, Network };

// A client as its list statement returns it.
struct ClientRow {
    std::string objectId;
    std::string roleId;
    std::string ruleId;
    std::string name;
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
    virtual bool ListClients(ClientKind kind, std::vector<ClientRow>& clients) = 0;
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
    bool ListClients(ClientKind kind, std::vector<ClientRow>& clients) override;
    Answer Reference(const std::string& source, const std::string& destination, ReferenceRow& row) override;
    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override;

  private:
    db::Connection& m_db;
};

// From one snapshot; what the snapshot cannot answer, the exact statements do.
std::unique_ptr<ClientFacts> MakeSnapshotClientFacts(db::Connection& db);

// The list statement of one kind of client.
db::Sql ClientListStatement(ClientKind kind);
// The client rule statement.
db::Sql ClientRuleStatement(const std::string& ruleId);

}  // namespace kestrane::analyses
