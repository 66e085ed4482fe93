// What the delegated administrator analysis asks about the policy database:
// the objects in a role's scope, their type names and whether they are live,
// and the facts behind each kind's figures. The exact source answers each
// question with its own statement; the snapshot source reads what the scope's
// objects need in a few set-based statements and answers from memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/CategoryProtocolFacts.h"
#include "analyses/ClientFacts.h"
#include "analyses/References.h"

namespace kestrane::analyses {

// An object of the scope: "ID", "TypeID", "Path", "AuditName".
struct ScopeRow {
    std::string id;
    std::string typeId;
    std::string path;
    std::string auditName;
};

// "Entries" and "DefaultDispID" of a category set or protocol set.
struct EntrySetRow {
    std::string entries;
    std::string defaultDisp;
};

// "TargetID" and "TrafficID" of a policy period.
struct PolicyPeriodRow {
    std::string target;
    std::string traffic;
};

// "ManagingRoleID" and "ClientRuleID" of a directory object or network.
struct ClientLinks {
    std::string roleId;
    std::string ruleId;
};

// The stored "Count" sums the figures use.
enum class ReferenceSum { From, To, ToBySource, EitherWay };

// The counting statements of the figures beyond the referrers of a category
// or a protocol: an object's child protocols, its file types, and the
// protocol or category a notification names.
enum class OwnCount { ChildProtocols, FileTypes, NotifiedProtocol, NotifiedCategory };

class DelegatedFacts {
  public:
    virtual ~DelegatedFacts() = default;
    // Every object whose path holds the role, and the role itself, by descending ID.
    virtual bool Scope(const std::string& roleId, std::vector<ScopeRow>& objects) = 0;
    virtual Answer TypeName(const std::string& typeId, std::string& name) = 0;
    // Found when the object has a live version.
    virtual Answer Live(const std::string& id) = 0;
    virtual Answer EntrySet(bool protocolSet, const std::string& id, EntrySetRow& set) = 0;
    // The "Count" text of the reference row `source` -> `destination`.
    virtual Answer Reference(const std::string& source, const std::string& destination,
                             std::string& count) = 0;
    virtual std::optional<long long> SumReferences(ReferenceSum sum, const std::string& id) = 0;
    // The number of references from the object (a policy period's fact).
    virtual std::optional<long long> CountReferencesFrom(const std::string& id) = 0;
    virtual Answer PolicyPeriod(const std::string& id, PolicyPeriodRow& period) = 0;
    // "ParentID" of a category (of a protocol).
    virtual Answer Parent(bool protocol, const std::string& id, std::string& parentId) = 0;
    virtual std::optional<long long> CountReferrers(Referrers referrers, const std::string& id) = 0;
    virtual std::optional<long long> CountOwn(OwnCount count, const std::string& id) = 0;
    // A directory object's (a network's) "ManagingRoleID" and "ClientRuleID".
    virtual Answer Client(bool network, const std::string& id, ClientLinks& client) = 0;
    virtual Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) = 0;
};

class ExactDelegatedFacts : public DelegatedFacts {
  public:
    explicit ExactDelegatedFacts(db::Connection& db) : m_db(db), m_referrers(db), m_clients(db) {}
    bool Scope(const std::string& roleId, std::vector<ScopeRow>& objects) override;
    Answer TypeName(const std::string& typeId, std::string& name) override;
    Answer Live(const std::string& id) override;
    Answer EntrySet(bool protocolSet, const std::string& id, EntrySetRow& set) override;
    Answer Reference(const std::string& source, const std::string& destination, std::string& count) override;
    std::optional<long long> SumReferences(ReferenceSum sum, const std::string& id) override;
    std::optional<long long> CountReferencesFrom(const std::string& id) override;
    Answer PolicyPeriod(const std::string& id, PolicyPeriodRow& period) override;
    Answer Parent(bool protocol, const std::string& id, std::string& parentId) override;
    std::optional<long long> CountReferrers(Referrers referrers, const std::string& id) override {
        return m_referrers.CountReferrers(referrers, id);
    }
    std::optional<long long> CountOwn(OwnCount count, const std::string& id) override;
    Answer Client(bool network, const std::string& id, ClientLinks& client) override;
    Answer ClientRule(const std::string& ruleId, ClientRuleRow& rule) override {
        return m_clients.ClientRule(ruleId, rule);
    }

  private:
    db::Connection& m_db;
    ExactCategoryProtocolFacts m_referrers;
    ExactClientFacts m_clients;
};

std::unique_ptr<DelegatedFacts> MakeSnapshotDelegatedFacts(db::Connection& db);

// The statements of the exact source that the snapshot source also sends.
db::Sql ScopeStatement(const std::string& roleId);
db::Sql LiveStatement(const std::string& id);
db::Sql TypeNameStatement(const std::string& typeId);
db::Sql EntrySetStatement(bool protocolSet, const std::string& id);
db::Sql SumStatement(ReferenceSum sum, const std::string& id);
db::Sql PolicyPeriodStatement(const std::string& id);
db::Sql ParentStatement(bool protocol, const std::string& id);
db::Sql OwnCountStatement(OwnCount count, const std::string& id);
db::Sql ClientStatement(bool network, const std::string& id);

}  // namespace kestrane::analyses
