#include "analyses/DelegatedFigures.h"

#include <algorithm>
#include <array>
#include <vector>

#include "analyses/DelegatedFacts.h"
#include "model/PolicyModel.h"

namespace kestrane {
namespace {

namespace type = model::type;
using analyses::Answer;
using analyses::OwnCount;
using analyses::ReferenceSum;
using analyses::Referrers;

constexpr const char* kYes = "Yes";
constexpr const char* kNotCounted = "--";

// The figures of one object, computed kind by kind.
class FigureRun {
  public:
    FigureRun(analyses::DelegatedFacts& facts, const std::string& id, DelegatedFigures& figures)
        : m_facts(facts), m_id(id), m_f(figures) {}

    void EntrySet(bool protocolSet);
    void PolicyPeriod();
    void Category();
    void Protocol();
    void ProtocolParent();
    // File extension sets and the two notification kinds: the object's own
    // references, counted from one statement of its view.
    void OwnReferences(OwnCount theory);
    void Client(bool network);

  private:
    // Adds a count to T; false when it could not be counted.
    bool AddToTheory(const std::optional<long long>& count) {
        if (!count) return false;
        m_f.theory += *count;
        return true;
    }
    // Counts referrers in order; when the first count fails the others are
    // not asked for. False when the first failed.
    bool CountReferrersInOrder(const std::vector<Referrers>& kinds) {
        if (kinds.empty() || !AddToTheory(m_facts.CountReferrers(kinds.front(), m_id))) return false;
        for (std::size_t i = 1; i < kinds.size(); ++i)
            (void)AddToTheory(m_facts.CountReferrers(kinds[i], m_id));
        return true;
    }
    // On success F := the sum of "Count" and the fact text is formed.
    void SumFacts(ReferenceSum sum) {
        const std::optional<long long> fact = m_facts.SumReferences(sum, m_id);
        if (!fact) return;
        m_f.fact = *fact;
        m_f.factText = std::to_string(m_f.fact);
    }
    // True when the reference source -> destination is known to be missing.
    bool ReferenceMissing(const std::string& source, const std::string& destination) {
        std::string count;
        return m_facts.Reference(source, destination, count) == Answer::None;
    }
    void Refer(const char* src, const char* dst) {
        m_f.srcRefer = src;
        m_f.dstRefer = dst;
    }

    analyses::DelegatedFacts& m_facts;
    const std::string& m_id;
    DelegatedFigures& m_f;
};

void FigureRun::EntrySet(bool protocolSet) {
    analyses::EntrySetRow set;
    switch (m_facts.EntrySet(protocolSet, m_id, set)) {
        case Answer::None:
            // The set is not current: a protocol set's row becomes an error,
            // a category set's only says so in its theory.
            if (protocolSet) {
                m_f.valid = "No";
            } else {
                m_f.theoryText = "No";
            }
            return;
        case Answer::Found: {
            std::vector<std::string> members;
            std::vector<std::string> dispositions;
            model::SplitEntryPairs(set.entries, members, dispositions);
            m_f.theory = std::ssize(members) + std::ssize(dispositions);
            m_f.theoryText = std::to_string(m_f.theory);
            if (set.defaultDisp != model::kNoObject) {
                std::string count;
                switch (m_facts.Reference(m_id, set.defaultDisp, count)) {
                    case Answer::Found: {
                        const auto named =
                            std::count(dispositions.begin(), dispositions.end(), set.defaultDisp);
                        m_f.theoryText += " + " + count + " - " + std::to_string(named);
                        m_f.theory += model::ReadCount(count) - named;
                        break;
                    }
                    case Answer::None:
                        m_f.theoryText += " + 0";
                        break;
                    case Answer::Failed:
                        break;
                }
            }
            break;
        }
        case Answer::Failed:
            break;
    }
    Refer(kYes, kNotCounted);
    SumFacts(ReferenceSum::From);
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::PolicyPeriod() {
    analyses::PolicyPeriodRow period;
    switch (m_facts.PolicyPeriod(m_id, period)) {
        case Answer::Found:
            m_f.missed = period.target + " - " + period.traffic;
            m_f.theoryText = "2";
            m_f.theory = 2;
            break;
        case Answer::None:
            m_f.missed = "0 - 0";
            m_f.theoryText = "0";
            break;
        case Answer::Failed:
            break;
    }
    Refer(kYes, kNotCounted);
    // A policy period's fact is the number of objects it refers to.
    if (const std::optional<long long> references = m_facts.CountReferencesFrom(m_id)) {
        m_f.fact = *references;
        m_f.factText = std::to_string(m_f.fact);
    }
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::Category() {
    std::string parent;
    if (m_facts.Parent(false, m_id, parent) != Answer::Found) return;
    // Sets and templates are found by the element test, so that a category
    // is not counted by a set that lists a longer ID containing its digits.
    if (parent == model::kNoObject) {
        // A top-level category holds no reference of its own; it is referred
        // to by sets, templates, URLs, children, notifications and keywords.
        const bool counted = CountReferrersInOrder({
            Referrers::CategorySets,
            Referrers::RecategorizedUrls,
            Referrers::UnfilteredUrls,
            Referrers::CategorySetTemplates,
            Referrers::ChildCategories,
            Referrers::CategoryNotifications,
            Referrers::Keywords,
        });
        if (counted) {
            m_f.theoryText = std::to_string(m_f.theory);
            Refer(kNotCounted, kYes);
        }
        SumFacts(ReferenceSum::To);
        m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
        return;
    }
    // A child category also holds one reference itself, to its parent.
    const bool counted = CountReferrersInOrder({
        Referrers::CategorySets,
        Referrers::RecategorizedUrls,
        Referrers::UnfilteredUrls,
        Referrers::Keywords,
        Referrers::CategorySetTemplates,
        Referrers::CategoryNotifications,
    });
    if (counted) {
        m_f.theoryText = "1 + " + std::to_string(m_f.theory);
        Refer(kYes, kYes);
    }
    SumFacts(ReferenceSum::EitherWay);
    m_f.balanceText = std::to_string(m_f.theory + 1 - m_f.fact);
}

void FigureRun::Protocol() {
    std::string parent;
    if (m_facts.Parent(true, m_id, parent) != Answer::Found) return;
    // A protocol with a parent holds one reference itself; one without holds none.
    const int own = parent == model::kNoObject ? 0 : 1;
    const bool counted = CountReferrersInOrder({
        Referrers::ProtocolSets,
        Referrers::ProtocolSetTemplates,
        Referrers::ProtocolNotifications,
    });
    if (counted) {
        m_f.theoryText = (own == 1 ? "1 + " : "") + std::to_string(m_f.theory);
        Refer(kYes, kYes);
    }
    SumFacts(ReferenceSum::EitherWay);
    m_f.balanceText = std::to_string(m_f.theory + own - m_f.fact);
}

void FigureRun::ProtocolParent() {
    if (AddToTheory(m_facts.CountOwn(OwnCount::ChildProtocols, m_id))) {
        m_f.theoryText = std::to_string(m_f.theory);
        Refer(kNotCounted, kYes);
    }
    SumFacts(ReferenceSum::ToBySource);
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::OwnReferences(OwnCount theory) {
    if (AddToTheory(m_facts.CountOwn(theory, m_id))) {
        m_f.theoryText = std::to_string(m_f.theory);
        Refer(kYes, kNotCounted);
    }
    SumFacts(ReferenceSum::From);
    m_f.balanceText = std::to_string(m_f.theory - m_f.fact);
}

void FigureRun::Client(bool network) {
    analyses::ClientLinks client;
    if (m_facts.Client(network, m_id, client) != Answer::Found) return;
    // Two references must exist: the client's to its managing role and its
    // client rule's to the rule's policy. The balance counts the missing ones.
    int balance = 0;
    if (ReferenceMissing(m_id, client.roleId)) balance = -1;
    analyses::ClientRuleRow rule;
    if (m_facts.ClientRule(client.ruleId, rule) == Answer::Found &&
        ReferenceMissing(rule.objectId, rule.policyId)) {
        --balance;
    }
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

void ComputeDelegatedFigures(analyses::DelegatedFacts& facts, const std::string& id, std::string_view typeId,
                             DelegatedFigures& figures) {
    FigureRun run(facts, id, figures);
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
        run.OwnReferences(OwnCount::FileTypes);
    } else if (typeId == type::kProtocolNotification) {
        run.OwnReferences(OwnCount::NotifiedProtocol);
    } else if (typeId == type::kCategoryNotification) {
        run.OwnReferences(OwnCount::NotifiedCategory);
    } else if (typeId == type::kDirectoryObject) {
        run.Client(false);
    } else if (typeId == type::kNetwork) {
        run.Client(true);
    }
}

}  // namespace kestrane
