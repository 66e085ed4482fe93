#include "services/RepairScript.h"

#include "model/PolicyModel.h"

namespace kestrane {

std::string RepairScript::ReferenceInsert(const std::string& source, const std::string& destination) {
    // A link of 0 names no object, however it is written ("00", "-0"), and a
    // value that is not a decimal object ID never goes into a statement.
    if (!model::IsObjectId(source) || !model::IsObjectId(destination)) return {};
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source + ", " + destination +
           ", 1); \r\n";
}

bool RepairScript::AppendInsert(const std::string& source, const std::string& destination) {
    std::string statement = ReferenceInsert(source, destination);
    if (statement.empty()) return false;
    // "References" holds one row per pair: the same insert twice would make the
    // whole script fail.
    if (m_appended.contains(statement)) return false;
    m_text += statement;
    m_appended.insert(std::move(statement));
    ++m_revision;
    return true;
}

void RepairScript::TrimEnd() {
    ++m_revision;
    if (m_text.size() >= 2) {
        m_text.resize(m_text.size() - 2);
    } else {
        m_text.clear();
    }
}

}  // namespace kestrane
