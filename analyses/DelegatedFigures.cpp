#include "analyses/DelegatedFigures.h"

#include <algorithm>
#include <array>
#include <vector>

#include "db/Connection.h"
#include "model/PolicyModel.h"

namespace kestrane {
namespace {

namespace type = model::type;

constexpr const char* kYes = "Yes";
constexpr const char* kNotCounted = "--";

// Column of "Count" in the reference statements.
constexpr int kCountColumn = 2;

// Sum of "Count" over every returned row.
long long SumCounts(const db::Result& result) {
    long long sum = 0;
    for (int row = 0; row < result.Rows(); ++row) sum += model::ReadCount(result.Text(row, kCountColumn));
    return sum;
}

// The figures of one object, computed kind by kind.
class FigureRun {
  public:
    FigureRun(db::Connection& connection, const std::string& id, DelegatedFigures& figures)
        : m_db(connection), m_id(id), m_f(figures) {}

    void EntrySet(bool protocolSet);
    void PolicyPeriod();
    void Category();
    void Protocol();
    void ProtocolParent();
    // File extension sets and the two notification kinds: the object's own
    // references, counted from one statement of its view.
    void OwnReferences(db::Sql theory);
    void Client(bool network);

  private:
    // Runs a counting statement; on success adds its rows to T.
    bool AddRowsToTheory(const db::Sql& sql) {
        db::Result result = m_db.Query(sql);
        if (!result.TuplesOk()) return false;
        m_f.theory += result.Rows();
        return true;
    }
    // Runs counting statements in order; when the first fails the others are
    // not run. False when the first failed.
    bool AddRowsToTheoryInOrder(const std::vector<db::Sql>& statements) {
        if (statements.empty() || !AddRowsToTheory(statements.front())) return false;
        for (std::size_t i = 1; i < statements.size(); ++i) (void)AddRowsToTheory(statements[i]);
        return true;
    }
    // Runs a fact statement; on success F := the sum of "Count" and the fact text is formed.
    void SumFacts(const db::Sql& sql) {
        db::Result result = m_db.Query(sql);
        if (!result.TuplesOk()) return;
        m_f.fact = SumCounts(result);
        m_f.factText = std::to_string(m_f.fact);
    }
    // True when the reference source -> destination is known to be missing:
    // the check ran and returned no row.
    bool ReferenceMissing(const std::string& source, const std::string& destination) {
        db::Result result =
            m_db.Query(db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                           .Id(source)
                           .Add(" and \"Dst\" = ")
                           .Id(destination));
        return result.TuplesOk() && result.Rows() == 0;
    }
    void Refer(const char* src, const char* dst) {
        m_f.srcRefer = src;
        m_f.dstRefer = dst;
    }

    db::Sql ReferencesFrom() const {
        return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
            .Id(m_id)
            .Add(" order by \"Dst\" desc");
    }
    db::Sql ReferencesTo() const {
        return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Dst\" = ")
            .Id(m_id)
            .Add(" order by \"Dst\" desc");
    }
    db::Sql ReferencesToBySource() const {
        return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Dst\" = ")
            .Id(m_id)
            .Add(" order by \"Src\" desc");
    }
    db::Sql ReferencesEitherWay() const {
        return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
            .Id(m_id)
            .Add(" or \"Dst\" = ")
            .Id(m_id)
            .Add(" order by \"Dst\" desc");
    }
    db::Sql ById(db::Fragment head) const { return db::Sql(head).Id(m_id); }
    db::Sql Elements(db::Fragment head) const { return db::Sql(head).ElementTest(m_id); }

    db::Connection& m_db;
    const std::string& m_id;
    DelegatedFigures& m_f;
};

void FigureRun::EntrySet(bool protocolSet) {
    db::Result set = m_db.Query(
        protocolSet ? ById("select \"Entries\", \"DefaultDispID\" from \"View_VTX_ProtocolSets\" where "
                           "\"ObjectID\" = ")
                    : ById("select \"Entries\", \"DefaultDispID\" from \"View_VTX_CategorySets\" where "
                           "\"ObjectID\" = "));
    if (set.TuplesOk()) {
        if (set.Rows() == 0) {
            // The set is not current: a protocol set's row becomes an error,
            // a category set's only says so in its theory.
            if (protocolSet) {
                m_f.valid = "No";
            } else {
                m_f.theoryText = "No";
            }
            return;
        }
        const std::string defaultDisposition = set.Text(0, 1);
        std::vector<std::string> members;
        std::vector<std::string> dispositions;
        model::SplitEntryPairs(set.Text(0, 0), members, dispositions);
        set.Release();

        m_f.theory = static_cast<long long>(members.size() + dispositions.size());
        m_f.theoryText = std::to_string(m_f.theory);
        if (defaultDisposition != model::kNoObject) {
            db::Result reference = m_db.Query(
                db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                    .Id(m_id)
                    .Add(" and \"Dst\" = ")
                    .Id(defaultDisposition));
            if (reference.TuplesOk()) {
                if (reference.Rows() > 0) {
                    const std::string count = reference.Text(0, kCountColumn);
                    const auto named =
                        std::count(dispositions.begin(), dispositions.end(), defaultDisposition);
                    m_f.theoryText += " + " + count + " - " + std::to_string(named);
                    m_f.theory += model::ReadCount(count) - named;
                } else {
                    m_f.theoryText += " + 0";
                }
            }
        }
    }
    Refer(kYes, kNotCounted);
    SumFacts(ReferencesFrom());
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::PolicyPeriod() {
    db::Result period = m_db.Query(
        ById("select \"TargetID\", \"TrafficID\" from \"View_VTX_PolicyPeriods\" where \"ObjectID\" = "));
    if (period.TuplesOk()) {
        if (period.Rows() > 0) {
            m_f.missed = period.Text(0, 0) + " - " + period.Text(0, 1);
            m_f.theoryText = "2";
            m_f.theory = 2;
        } else {
            m_f.missed = "0 - 0";
            m_f.theoryText = "0";
        }
    }
    period.Release();
    Refer(kYes, kNotCounted);
    // A policy period's fact is the number of objects it refers to.
    db::Result references = m_db.Query(ReferencesFrom());
    if (references.TuplesOk()) {
        m_f.fact = references.Rows();
        m_f.factText = std::to_string(m_f.fact);
    }
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::Category() {
    std::string parent;
    {
        db::Result category = m_db.Query(
            ById("select \"ParentID\", \"Name\" from \"View_VTX_Categories\" where \"ObjectID\" = "));
        if (!category.TuplesOk() || category.Rows() == 0) return;
        parent = category.Text(0, 0);
    }
    // Sets and templates are found by the element test, so that a category
    // is not counted by a set that lists a longer ID containing its digits.
    if (parent == model::kNoObject) {
        // A top-level category holds no reference of its own; it is referred
        // to by sets, templates, URLs, children, notifications and keywords.
        const bool counted = AddRowsToTheoryInOrder({
            Elements("select \"Entries\" from \"View_VTX_CategorySets\" where "),
            ById("select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = "),
            ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" "
                 "= "),
            Elements("select \"Entries\" from \"View_VTX_CategorySetTemplates\" where "),
            ById("select \"ObjectID\", \"ParentID\" from \"View_VTX_Categories\" where \"ParentID\" = "),
            ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_CategoryNotifications\" where "
                 "\"CategoryID\" = "),
            ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = "),
        });
        if (counted) {
            m_f.theoryText = std::to_string(m_f.theory);
            Refer(kNotCounted, kYes);
        }
        SumFacts(ReferencesTo());
        m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
        return;
    }
    // A child category also holds one reference itself, to its parent.
    const bool counted = AddRowsToTheoryInOrder({
        Elements("select \"Entries\" from \"View_VTX_CategorySets\" where "),
        ById("select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = "),
        ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = "),
        ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = "),
        Elements("select \"Entries\" from \"View_VTX_CategorySetTemplates\" where "),
        ById("select \"ObjectID\", \"CategoryID\" from \"View_VTX_CategoryNotifications\" where "
             "\"CategoryID\" = "),
    });
    if (counted) {
        m_f.theoryText = "1 + " + std::to_string(m_f.theory);
        Refer(kYes, kYes);
    }
    SumFacts(ReferencesEitherWay());
    m_f.balanceText = std::to_string(m_f.theory + 1 - m_f.fact);
}

void FigureRun::Protocol() {
    std::string parent;
    {
        db::Result protocol = m_db.Query(
            ById("select \"ParentID\", \"Name\" from \"View_VTX_Protocols\" where \"ObjectID\" = "));
        if (!protocol.TuplesOk() || protocol.Rows() == 0) return;
        parent = protocol.Text(0, 0);
    }
    // A protocol with a parent holds one reference itself; one without holds none.
    const int own = parent == model::kNoObject ? 0 : 1;
    const bool counted = AddRowsToTheoryInOrder({
        Elements("select \"Entries\" from \"View_VTX_ProtocolSets\" where "),
        Elements("select \"Entries\" from \"View_VTX_ProtocolSetTemplates\" where "),
        ById("select \"ObjectID\", \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where "
             "\"ProtocolID\" = "),
    });
    if (counted) {
        m_f.theoryText = (own == 1 ? "1 + " : "") + std::to_string(m_f.theory);
        Refer(kYes, kYes);
    }
    SumFacts(ReferencesEitherWay());
    m_f.balanceText = std::to_string(m_f.theory + own - m_f.fact);
}

void FigureRun::ProtocolParent() {
    if (AddRowsToTheory(ById("select \"ParentID\" from \"View_VTX_Protocols\" where \"ParentID\" = "))) {
        m_f.theoryText = std::to_string(m_f.theory);
        Refer(kNotCounted, kYes);
    }
    SumFacts(ReferencesToBySource());
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::OwnReferences(db::Sql theory) {
    if (AddRowsToTheory(theory)) {
        m_f.theoryText = std::to_string(m_f.theory);
        Refer(kYes, kNotCounted);
    }
    SumFacts(ReferencesFrom());
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::Client(bool network) {
    std::string managingRole;
    std::string clientRule;
    {
        db::Result client =
            m_db.Query(network ? ById("select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                                      "\"View_VTX_Networks\" where \"ObjectID\"=")
                               : ById("select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                                      "\"View_VTX_DirectoryObjects\" where \"ObjectID\"="));
        if (!client.TuplesOk() || client.Rows() == 0) return;
        managingRole = client.Text(0, 1);
        clientRule = client.Text(0, 2);
    }
    // Two references must exist: the client's to its managing role and its
    // client rule's to the rule's policy. The balance counts the missing ones.
    int balance = 0;
    if (ReferenceMissing(m_id, managingRole)) balance = -1;
    std::string rule;
    std::string policy;
    bool ruleFound = false;
    {
        db::Result ruleRow = m_db.Query(
            db::Sql("select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" = ")
                .Id(clientRule));
        if (ruleRow.TuplesOk() && ruleRow.Rows() > 0) {
            ruleFound = true;
            rule = ruleRow.Text(0, 0);
            policy = ruleRow.Text(0, 1);
        }
    }
    if (ruleFound && ReferenceMissing(rule, policy)) --balance;
    m_f.theoryText = "2";
    m_f.factText = std::to_string(balance + 2);
    m_f.balanceText = std::to_string(balance);
}

}  // namespace

bool IsFigureKind(std::string_view typeId) {
    static constexpr std::array kKinds = {
        type::kCategorySet,
        type::kProtocolSet,
        type::kPolicyPeriod,
        type::kCategory,
        type::kProtocol,
        type::kProtocolParent,
        type::kFileExtensionSet,
        type::kProtocolNotification,
        type::kCategoryNotification,
        type::kDirectoryObject,
        type::kNetwork,
    };
    return std::find(kKinds.begin(), kKinds.end(), typeId) != kKinds.end();
}

void ComputeDelegatedFigures(db::Connection& connection, const std::string& id, std::string_view typeId,
                             DelegatedFigures& figures) {
    FigureRun run(connection, id, figures);
    if (typeId == type::kCategorySet) {
        run.EntrySet(false);
    } else if (typeId == type::kProtocolSet) {
        run.EntrySet(true);
    } else if (typeId == type::kPolicyPeriod) {
        run.PolicyPeriod();
    } else if (typeId == type::kCategory) {
        run.Category();
    } else if (typeId == type::kProtocol) {
        run.Protocol();
    } else if (typeId == type::kProtocolParent) {
        run.ProtocolParent();
    } else if (typeId == type::kFileExtensionSet) {
        run.OwnReferences(
            db::Sql("select \"FileTypeID\" from \"View_VTX_FileExtensionSets\" where \"ObjectID\" = ")
                .Id(id));
    } else if (typeId == type::kProtocolNotification) {
        run.OwnReferences(
            db::Sql("select \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where \"ObjectID\" = ")
                .Id(id));
    } else if (typeId == type::kCategoryNotification) {
        run.OwnReferences(
            db::Sql("select \"CategoryID\" from \"View_VTX_CategoryNotifications\" where \"ObjectID\" = ")
                .Id(id));
    } else if (typeId == type::kDirectoryObject) {
        run.Client(false);
    } else if (typeId == type::kNetwork) {
        run.Client(true);
    }
}

}  // namespace kestrane
