#include "analyses/ClientFacts.h"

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

bool ExactClientFacts::ListClients(ClientKind kind, std::vector<ClientRow>& clients) {
    const db::Result list = m_db.Query(ClientListStatement(kind));
    if (!list.TuplesOk()) return false;
    clients.clear();
    clients.reserve(static_cast<std::size_t>(list.Rows()));
    for (int row = 0; row < list.Rows(); ++row) {
        clients.push_back({list.Text(row, 0), list.Text(row, 1), list.Text(row, 2), list.Text(row, 3)});
    }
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
