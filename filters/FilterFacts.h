// What the category/protocol filter analysis asks about the policy database:
// the categories and protocols, the sets, and per set the stored count of its
// default disposition, the sum of its counts and its references to objects
// that are not its members. The exact source answers each question with its
// own statement; the snapshot source reads every reference of every set in one
// statement and answers from memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/References.h"

namespace kestrane::analyses {

// Category sets with categories, protocol sets with protocols.
enum class FilterKind { Category, Protocol };

// A set as its list statement returns it.
struct SetRow {
    std::string objectId;
    std::string objectPath;
    std::string name;
    std::string entries;
    std::string defaultDisp;
};

// "Dst" and "Count" of a reference row, as read.
using StoredCount = std::pair<std::string, std::string>;

class FilterFacts {
  public:
    virtual ~FilterFacts() = default;
    // The "ObjectID" of every category (protocol), ascending; false when failed.
    virtual bool ListObjectIds(FilterKind kind, std::vector<std::string>& ids) = 0;
    // The sets of a kind by descending "ObjectID"; false when failed.
    virtual bool ListSets(FilterKind kind, std::vector<SetRow>& sets) = 0;
    // The "Count" text of the reference row from the set to its default disposition.
    virtual Answer DefaultReference(const std::string& set, const std::string& disposition,
                                    std::string& count) = 0;
    // The sum of "Count" over the set's references; nullopt when it cannot be formed.
    virtual std::optional<long long> SumReferencesFrom(const std::string& set) = 0;
    // The set's references to objects other than `members`, by descending
    // "Dst"; false when failed (also when the members cannot go into a statement).
    virtual bool NonMemberReferences(const std::string& set, const std::vector<std::string>& members,
                                     std::vector<StoredCount>& rows) = 0;
};

class ExactFilterFacts : public FilterFacts {
  public:
    explicit ExactFilterFacts(db::Connection& db) : m_db(db) {}
    bool ListObjectIds(FilterKind kind, std::vector<std::string>& ids) override;
    bool ListSets(FilterKind kind, std::vector<SetRow>& sets) override;
    Answer DefaultReference(const std::string& set, const std::string& disposition,
                            std::string& count) override;
    std::optional<long long> SumReferencesFrom(const std::string& set) override;
    bool NonMemberReferences(const std::string& set, const std::vector<std::string>& members,
                             std::vector<StoredCount>& rows) override;

  private:
    db::Connection& m_db;
};

std::unique_ptr<FilterFacts> MakeSnapshotFilterFacts(db::Connection& db);

// The statements of the exact source.
db::Sql ObjectIdListStatement(FilterKind kind);
db::Sql SetListStatement(FilterKind kind);
db::Sql ReferencesFromStatement(const std::string& set);
db::Sql NonMemberStatement(const std::string& set, const std::vector<std::string>& members);
std::vector<SetRow> SetRows(const db::Result& rows);

}  // namespace kestrane::analyses
