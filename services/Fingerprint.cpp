#include "services/Fingerprint.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kestrane {
namespace {

// FNV-1a, 64 bits: stable across builds and machines, as the history file
// outlives the program that wrote it.
class Fnv1a {
  public:
    // Each part ends with 0x1F, so ("ab", "c") and ("a", "bc") differ. A
    // part that holds 0x1F or the escape 0x1E itself has them written as
    // 0x1E 'u' and 0x1E 'e', so no part can end early or run into the
    // next; the parts that hold neither hash as they always did, and the
    // fingerprints a history keeps stay valid.
    void Add(std::string_view text) {
        for (const char c : text) {
            if (c == kEnd) {
                Byte(kEscape);
                Byte('u');
            } else if (c == kEscape) {
                Byte(kEscape);
                Byte('e');
            } else {
                Byte(c);
            }
        }
        Byte(kEnd);
    }
    std::string Hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(m_hash));
        return text;
    }

  private:
    static constexpr char kEnd = '\x1f';
    static constexpr char kEscape = '\x1e';
    void Byte(char c) {
        m_hash ^= static_cast<unsigned char>(c);
        m_hash *= 0x100000001b3ULL;
    }
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

const std::string* CellOf(const std::vector<std::string>& titles, const analyses::Finding& finding,
                          std::string_view title) {
    for (std::size_t i = 1; i < titles.size(); ++i) {
        if (titles[i] == title && i - 1 < finding.cells.size()) return &finding.cells[i - 1];
    }
    return nullptr;
}

}  // namespace

bool IsNameColumn(const std::string& title) {
    return title == "Name" || title == "Path" || title == "ObjectPath" || title == "AuditName" ||
           title == "Value";
}

FindingIdentity IdentifyFinding(const std::string& analysisKey, const std::vector<std::string>& titles,
                                const analyses::Finding& finding) {
    FindingIdentity identity;
    // The single object analysis is about the one object its key names: each
    // row is a place that names it (a table and column), and its comment
    // repeats the ID with the object's path, no part of the verdict.
    constexpr std::string_view kObjectPrefix = "object:";
    const bool singleObject = analysisKey.starts_with(kObjectPrefix);
    if (singleObject) {
        identity.objectId = analysisKey.substr(kObjectPrefix.size());
        const std::string* table = CellOf(titles, finding, "Table");
        const std::string* column = CellOf(titles, finding, "Column");
        if (table != nullptr && column != nullptr) identity.type = *table + "." + *column;
    } else if (const std::string* id = CellOf(titles, finding, "ObjectID")) {
        identity.objectId = *id;
        if (const std::string* type = CellOf(titles, finding, "Type"))
            identity.type = *type;
        else if (const std::string* typeId = CellOf(titles, finding, "TypeID"))
            identity.type = *typeId;
    } else {
        // The internal error scan: the ID it found stands in the last column,
        // the place that names it in the first two.
        if (const std::string* found = CellOf(titles, finding, "Comment")) identity.objectId = *found;
        const std::string* table = CellOf(titles, finding, "Table");
        const std::string* column = CellOf(titles, finding, "Column");
        if (table != nullptr && column != nullptr) identity.type = *table + "." + *column;
    }
    Fnv1a hash;
    hash.Add(analysisKey);
    hash.Add(identity.objectId);
    hash.Add(identity.type);
    hash.Add(finding.status);
    for (std::size_t i = 1; i < titles.size() && i - 1 < finding.cells.size(); ++i) {
        const std::string& title = titles[i];
        if (IsNameColumn(title) || (singleObject && title == "Comment")) continue;
        identity.verdict.emplace_back(title, finding.cells[i - 1]);
        hash.Add(title);
        hash.Add(finding.cells[i - 1]);
    }
    identity.fingerprint = hash.Hex();
    return identity;
}

}  // namespace kestrane
