// What the Category/Protocol analysis asks about the policy database: the
// categories and protocols, how many objects of each kind refer to one of
// them (theory), the sum of its stored counts (fact), and for the repair the
// referring objects and their reference rows. The exact source answers each
// question with its own statement; the snapshot source reads every referring
// object and the stored sums in a few statements and answers from memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/References.h"

namespace kestrane::analyses {

enum class ObjectKind { Category, Protocol };

// A category or protocol as its list statement returns it.
struct ListedObject {
    std::string objectId;
    std::string name;
    std::string parentId;
    std::string path;
};

// The kinds of objects that refer to a category or a protocol. The sets and
// templates name it in "Entries" (found by the element test), the others in a
// link column.
enum class Referrers {
    CategorySets,
    CategorySetTemplates,
    RecategorizedUrls,
    UnfilteredUrls,
    Keywords,
    CategoryNotifications,
    ChildCategories,
    ProtocolSets,
    ProtocolSetTemplates,
    ProtocolNotifications,
};

// Repair: the referrers of a category walked, in this order (a top-level
// category's children first; a child category has none to walk).
inline const std::vector<Referrers> kTopLevelReferrers = {
    Referrers::ChildCategories,       Referrers::CategorySets,   Referrers::CategorySetTemplates,
    Referrers::RecategorizedUrls,     Referrers::UnfilteredUrls, Referrers::Keywords,
    Referrers::CategoryNotifications,
};
inline const std::vector<Referrers> kChildReferrers = {
    Referrers::CategorySets,      Referrers::CategorySetTemplates,
    Referrers::RecategorizedUrls, Referrers::UnfilteredUrls,
    Referrers::Keywords,          Referrers::CategoryNotifications,
};
// Every kind of object that refers to a protocol.
inline const std::vector<Referrers> kProtocolReferrers = {
    Referrers::ProtocolSets,
    Referrers::ProtocolSetTemplates,
    Referrers::ProtocolNotifications,
};

class CategoryProtocolFacts {
  public:
    virtual ~CategoryProtocolFacts() = default;
    // The objects of one kind by descending "ObjectID"; false when they cannot be listed.
    virtual bool ListObjects(ObjectKind kind, std::vector<ListedObject>& objects) = 0;
    // How many objects of a kind refer to `id`; nullopt when that cannot be counted.
    virtual std::optional<long long> CountReferrers(Referrers referrers, const std::string& id) = 0;
    // The sum of "Count" over the references to `id`, or with `eitherWay`
    // over those from or to it; nullopt when it cannot be formed.
    virtual std::optional<long long> SumReferences(const std::string& id, bool eitherWay) = 0;
    // The "ObjectID" of every category referrer of a kind (not protocol
    // referrers) in the order the repair list returns them; false when failed.
    virtual bool ListReferrers(Referrers referrers, const std::string& id,
                               std::vector<std::string>& sources) = 0;
    // Whether the reference row `source` -> `destination` exists.
    virtual Answer Reference(const std::string& source, const std::string& destination) = 0;
};

class ExactCategoryProtocolFacts : public CategoryProtocolFacts {
  public:
    explicit ExactCategoryProtocolFacts(db::Connection& db) : m_db(db) {}
    bool ListObjects(ObjectKind kind, std::vector<ListedObject>& objects) override;
    std::optional<long long> CountReferrers(Referrers referrers, const std::string& id) override;
    std::optional<long long> SumReferences(const std::string& id, bool eitherWay) override;
    bool ListReferrers(Referrers referrers, const std::string& id,
                       std::vector<std::string>& sources) override;
    Answer Reference(const std::string& source, const std::string& destination) override;

  private:
    db::Connection& m_db;
};

std::unique_ptr<CategoryProtocolFacts> MakeSnapshotCategoryProtocolFacts(db::Connection& db);

// The statements of the exact source, which the snapshot source also sends
// where it needs them.
db::Sql ObjectListStatement(ObjectKind kind);
db::Sql ReferrerListStatement(Referrers referrers, const std::string& id);
db::Sql ReferenceSumStatement(const std::string& id, bool eitherWay);
// The referrers from the rows of a list statement, column 0.
std::vector<std::string> ReferrerIds(const db::Result& rows);
// Objects from the rows of a list statement.
std::vector<ListedObject> ListedObjects(const db::Result& rows);

}  // namespace kestrane::analyses
