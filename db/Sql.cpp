/*
 * Builds a statement's text piece by piece, putting a value in only after its check. A value that
 * fails is left out and marks the whole statement invalid, while the chain of calls goes on.
 */
#include "db/Sql.h"

#include "model/PolicyModel.h"

namespace kestrane::db {

Sql& Sql::operator+=(Fragment fragment) {
    m_text += fragment.text;
    return *this;
}

void Sql::Reject(std::string_view value, const char* kind) {
    // Only the first rejected value is kept, with its kind.
    if (m_valid) {
        m_rejected = value;
        m_rejectedKind = kind;
    }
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

Sql& Sql::ObjectId(std::string_view value) {
    if (model::IsObjectId(value)) {
        m_text += value;
    } else {
        Reject(value, "a decimal object ID other than 0");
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
    // For 12, the first test finds ',12,' in '5,12,7'; the second compares '12' with what stands
    // before the first comma, as in '12,7'.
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

Sql& Sql::SnapshotId(std::string_view value) {
    // The characters let through include no quote, so the value cannot end the literal put around
    // it below.
    const bool wellFormed =
        !value.empty() && value.find_first_not_of("0123456789ABCDEFabcdef-") == std::string_view::npos;
    if (!wellFormed) {
        Reject(value, "an exported snapshot");
        return *this;
    }
    m_text += '\'';
    m_text += value;
    m_text += '\'';
    return *this;
}

}  // namespace kestrane::db
