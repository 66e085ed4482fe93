#include "db/Sql.h"

#include "model/PolicyModel.h"

namespace kestrane::db {

Sql& Sql::operator+=(Fragment fragment) {
    m_text += fragment.text;
    return *this;
}

void Sql::Reject(std::string_view value) {
    if (m_valid) m_rejected = value;
    m_valid = false;
}

Sql& Sql::Id(std::string_view value) {
    if (model::IsDecimalInteger(value)) {
        m_text += value;
    } else {
        Reject(value);
    }
    return *this;
}

Sql& Sql::IdList(std::string_view value) {
    if (model::IsDecimalIntegerList(value)) {
        m_text += value;
    } else {
        Reject(value);
    }
    return *this;
}

Sql& Sql::ElementTest(std::string_view id) {
    Add("position(',")
        .Id(id)
        .Add(
            ",' in \"Entries\") > 0 or substring(\"Entries\", 0, position(',' in "
            "\"Entries\")) = '");
    return Id(id).Add("'");
}

Sql& Sql::SubstringTest(Fragment column, std::string_view id, bool spaced) {
    Add("position('").Id(id).Add("' in ");
    *this += column;
    return spaced ? Add(") > 0") : Add(")>0");
}

}  // namespace kestrane::db
