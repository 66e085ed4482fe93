/*
 * Builds the JSON text by plain concatenation in one fixed order, with no JSON library to check
 * the result. Text values pass through Str, and lists of plain strings through Strings. Lists of
 * structures are written by loops that open and close their own brackets.
 */
#include "services/ExplanationJson.h"

#include <vector>

#include "services/AnalysisCatalog.h"
#include "services/ListExport.h"

namespace kestrane {
namespace {

// Callers put no quotes around the result, so the quotes have to come from JsonString.
std::string Str(const std::string& text) { return JsonString(ToUtf8(text)); }

// The separator goes before each element except the first, so an empty list gives "[]" and two
// elements give "[\"a\", \"b\"]".
std::string Strings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? ", " : "") + Str(texts[i]);
    return out + "]";
}

}  // namespace

std::string ExplanationJson(const analyses::Explanation& explanation) {
    std::string out = "{\"analysis\": " + Str(CatalogEntryOf(explanation.analysis).key) +
                      ", \"objectId\": " + Str(explanation.objectId) +
                      ", \"status\": " + Str(explanation.status) +
                      ", \"verdict\": " + Str(explanation.verdict) + ", \"referrers\": [";
    for (std::size_t i = 0; i < explanation.referrers.size(); ++i) {
        const analyses::ExplainedReferrer& referrer = explanation.referrers[i];
        out += (i > 0 ? ", " : "");
        out += "{\"kind\": " + Str(referrer.kind) + ", \"id\": " + Str(referrer.id) +
               ", \"name\": " + Str(referrer.name) + ", \"why\": " + Str(referrer.why) + "}";
    }
    out += "], \"references\": [";
    for (std::size_t i = 0; i < explanation.references.size(); ++i) {
        const analyses::ExplainedRow& row = explanation.references[i];
        out += (i > 0 ? ", " : "");
        // A missing row gets a bare null, whatever its count holds. Otherwise count goes out as a
        // quoted string, while expected is a bare number: a missing row expected once reads
        // "count": null, "expected": 1.
        out += "{\"src\": " + Str(row.source) + ", \"dst\": " + Str(row.destination) + ", \"count\": " +
               (row.mark == analyses::RowMark::Missing ? std::string("null") : Str(row.count)) +
               ", \"expected\": " + std::to_string(row.expectedCount) +
               ", \"mark\": " + Str(analyses::MarkText(row.mark)) + "}";
    }
    out += "], \"missedMembers\": [";
    for (std::size_t i = 0; i < explanation.missedMembers.size(); ++i) {
        const analyses::NamedId& member = explanation.missedMembers[i];
        out += (i > 0 ? ", " : "");
        out += "{\"id\": " + Str(member.id) + ", \"name\": " + Str(member.name) + "}";
    }
    // The leading "]" closes missedMembers, even when its loop added nothing.
    out += "], \"wrongDispositions\": " + Strings(explanation.wrongDispositions) +
           ", \"repair\": " + Strings(explanation.repair) +
           ", \"notFixed\": " + Strings(explanation.notFixed) + ", \"query\": " + Str(explanation.query) +
           "}";
    return out;
}

}  // namespace kestrane
