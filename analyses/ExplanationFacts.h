// What an explanation asks about the policy database, for one object at a
// time. The exact source answers each question with a read-only statement of
// its own, on demand; the snapshot source reads everything in a few
// set-based statements inside one read-only transaction once, and answers
// every later question from memory. Neither touches the statements that the
// analyses themselves send.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/CategoryProtocolFacts.h"
#include "analyses/ClientFacts.h"
#include "analyses/References.h"

namespace kestrane::analyses {

// A category set or protocol set as "View_VTX_CategorySets" shows it.
struct ExplainedSet {
    std::string objectId;
    std::string name;
    std::string entries;
    std::string defaultDispId;
};

// A client as an explanation keeps it: its own copies of the cells (the
// analyses' client rows only point into the result they were read from).
struct ExplainedClient {
    std::string objectId;
    std::string roleId;
    std::string ruleId;
    std::string name;
};

// The columns besides those of the referrers (References.h) where the
// internal error scan looks for IDs that name nothing live.
enum class Link {
    ChildProtocols,      // "View_VTX_Protocols"."ParentID"
    CategorySetDefault,  // "View_VTX_CategorySets"."DefaultDispID"
    ProtocolSetDefault,  // "View_VTX_ProtocolSets"."DefaultDispID"
    PeriodTarget,        // "View_VTX_PolicyPeriods"."TargetID"
    PeriodTraffic,       // "View_VTX_PolicyPeriods"."TrafficID"
    // A member or a disposition of the "Entries" pairs, as the scan splits
    // them (the last element too, which the element test does not find).
    CategorySetEntries,    // "View_VTX_CategorySets"."Entries"
    ProtocolSetEntries,    // "View_VTX_ProtocolSets"."Entries"
    RoleCategoryTemplate,  // "View_VTX_Roles"."CSTemplateID"
    RoleProtocolTemplate,  // "View_VTX_Roles"."PSTemplateID"
    // A text that holds object IDs in an unknown layout: it names an ID
    // where a run of digits, as long as it goes, is that ID.
    RoleCatsToRCs,        // "View_VTX_Roles"."CatsToRCs"
    RulePolicy,           // "View_VTX_ClientRules"."PolicyID"
    DirectoryObjectRole,  // "View_VTX_DirectoryObjects"."ManagingRoleID"
    DirectoryObjectRule,  // "View_VTX_DirectoryObjects"."ClientRuleID"
    NetworkRole,          // "View_VTX_Networks"."ManagingRoleID"
    NetworkRule,          // "View_VTX_Networks"."ClientRuleID"
    FileTypes,            // "View_VTX_FileExtensionSets"."FileTypeID"
    // Held as for "CatsToRCs"; the view shows no "ObjectID", so each row
    // that names the ID answers the empty text.
    GlobalExtensions,  // "View_GlobalContext"."Extensions"
};
inline constexpr int kLinkKinds = static_cast<int>(Link::GlobalExtensions) + 1;

// The IDs a text names in an unknown layout ("CatsToRCs", "Extensions"):
// each run of digits as long as it goes, each once, ascending.
std::vector<std::int64_t> DigitRunIds(std::string_view text);

class ExplanationFacts {
  public:
    virtual ~ExplanationFacts() = default;
    // The category (or protocol) `id`.
    virtual Answer Listed(ObjectKind kind, const std::string& id, ListedObject& object) = 0;
    // The "ObjectID"s of the referrers of one kind that name `id`, in any
    // order; the sets and templates by the element test on "Entries". The
    // protocol set templates' view shows no "ObjectID": each template that
    // lists `id` answers the empty text.
    virtual bool ReferrersOf(Referrers kind, const std::string& id, std::vector<std::string>& ids) = 0;
    // The "ObjectID"s of the objects whose `link` column holds `id`, in any order.
    virtual bool LinkedFrom(Link link, const std::string& id, std::vector<std::string>& ids) = 0;
    // Every reference row from or to `id`.
    virtual bool ReferencesOf(const std::string& id, std::vector<ReferenceRow>& rows) = 0;
    // The client `id`, a directory object or a network.
    virtual Answer Client(const std::string& id, ClientKind& kind, ExplainedClient& row) = 0;
    // The client rule `id`.
    virtual Answer Rule(const std::string& id, ClientRuleRow& rule) = 0;
    // The category set or protocol set `id`; `members` tells which.
    virtual Answer Set(const std::string& id, ObjectKind& members, ExplainedSet& row) = 0;
    // Every category (protocol) "ObjectID", ascending.
    virtual bool AllObjects(ObjectKind kind, std::vector<std::string>& ids) = 0;
    // The "AuditName" of each of `ids` that "VersionedObjects" holds.
    virtual bool Names(const std::vector<std::string>& ids, std::map<std::string, std::string>& names) = 0;
    // Whether `id` has a live version.
    virtual Answer Live(const std::string& id) = 0;
};

// One read-only statement per question, each in a read-only transaction of
// its own explanation (the caller's ExplainExact holds it).
std::unique_ptr<ExplanationFacts> MakeExactExplanationFacts(db::Connection& db);

// Everything read at once inside one read-only snapshot; nullptr when a
// statement of it failed.
std::unique_ptr<ExplanationFacts> MakeSnapshotExplanationFacts(db::Connection& db);

}  // namespace kestrane::analyses
