/*
 * Answers each question about clients with a statement of its own, and holds the client lists that
 * other sources fill too. A ClientList has two backings: a whole query result handed to Assign, or
 * rows gathered one by one through Add. While no row has been gathered, Size and Row read the
 * result; from the first Add on they read the gathered rows alone. SortDescending orders gathered
 * rows only, so an assigned result keeps the server's order.
 */
#include "analyses/ClientFacts.h"

#include <algorithm>
#include <utility>

#include "analyses/SortInSteps.h"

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

void ClientList::Assign(db::Result result) {
    // Gathered rows must go first, or Size and Row would keep reading them and ignore the new
    // result.
    Clear();
    m_result = std::move(result);
}

void ClientList::Add(std::int64_t key, std::string_view objectId, std::string_view roleId,
                     std::string_view ruleId, std::string_view name) {
    m_kept.push_back({key, m_texts.Append({objectId, roleId, ruleId, name})});
}

ClientList::Sorting ClientList::SortDescending(const std::function<bool()>& stopped) {
    if (!SortInSteps(
            m_kept, [](const Kept& a, const Kept& b) { return a.key > b.key; }, false, stopped))
        return Sorting::Stopped;
    // Sorting has put equal keys side by side, so comparing neighbours finds them: 9, 7, 7, 4
    // gives KeysRepeat.
    return std::adjacent_find(m_kept.begin(), m_kept.end(),
                              [](const Kept& a, const Kept& b) { return a.key == b.key; }) == m_kept.end()
               ? Sorting::Sorted
               : Sorting::KeysRepeat;
}

void ClientList::Clear() {
    m_result = db::Result();
    // The entries point into m_texts, so both are emptied together.
    m_kept.clear();
    m_kept.shrink_to_fit();
    m_texts.Clear();
}

std::size_t ClientList::Size() const {
    return m_kept.empty() ? static_cast<std::size_t>(m_result.Rows()) : m_kept.size();
}

ClientRow ClientList::Row(std::size_t index) const {
    if (m_kept.empty()) {
        const int row = static_cast<int>(index);
        return {m_result.View(row, 0), m_result.View(row, 1), m_result.View(row, 2), m_result.View(row, 3)};
    }
    const char* at = m_kept[index].texts;
    ClientRow row;
    // Each call moves `at` on to the next text, so the order here must match the one in Add.
    row.objectId = TextBlocks::Next(at);
    row.roleId = TextBlocks::Next(at);
    row.ruleId = TextBlocks::Next(at);
    row.name = TextBlocks::Next(at);
    return row;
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
    // No row is an answer, not a failure; `rule` is then left untouched.
    if (result.Rows() == 0) return Answer::None;
    rule = {result.Text(0, 0), result.Text(0, 1)};
    return Answer::Found;
}

}  // namespace kestrane::analyses
