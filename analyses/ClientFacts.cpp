#include "analyses/ClientFacts.h"

#include <utility>

namespace kestrane::analyses {

db::Sql ClientListStatement(ClientKind kind) {
    return kind == ClientKind::Directory
               ? db::Sql(
                     "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                     "\"View_VTX_DirectoryObjects\" order by \"ObjectID\" desc")
               : db::Sql(
                     "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                     "\"View_VTX_Networks\" order by \"ObjectID\" desc");
}

db::Sql ClientRuleStatement(const std::string& ruleId) {
    return db::Sql("select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" = ")
        .Id(ruleId);
}

void ClientList::Assign(db::Result result, std::vector<int> order) {
    m_result = std::move(result);
    m_reordered = !order.empty();
    m_order = std::move(order);
}

std::size_t ClientList::Size() const {
    return m_reordered ? m_order.size() : static_cast<std::size_t>(m_result.Rows());
}

ClientRow ClientList::Row(std::size_t index) const {
    const int row = m_reordered ? m_order[index] : static_cast<int>(index);
    return {m_result.View(row, 0), m_result.View(row, 1), m_result.View(row, 2), m_result.View(row, 3)};
}

bool ExactClientFacts::ListClients(ClientKind kind, ClientList& clients) {
    db::Result list = m_db.Query(ClientListStatement(kind));
    if (!list.TuplesOk()) return false;
    clients.Assign(std::move(list));
    return true;
}

Answer ExactClientFacts::Reference(const std::string& source, const std::string& destination,
                                   ReferenceRow& row) {
    return LookUpReference(m_db, source, destination, row);
}

Answer ExactClientFacts::ClientRule(const std::string& ruleId, ClientRuleRow& rule) {
    const db::Result result = m_db.Query(ClientRuleStatement(ruleId));
    if (!result.TuplesOk()) return Answer::Failed;
    if (result.Rows() == 0) return Answer::None;
    rule = {result.Text(0, 0), result.Text(0, 1)};
    return Answer::Found;
}

}  // namespace kestrane::analyses
