// The session's explanations of the rows its analyses found.
#include "analyses/ExactRead.h"
#include "services/AnalysisCatalog.h"
#include "services/Session.h"

namespace kestrane {

// Looks up the analysis in the catalog, which says which explanation its rows take and which
// column holds the object ID. When it returns false, neither output parameter has been written.
bool Session::ExplainedRow(const analyses::AnalysisInfo& info, const analyses::Finding& finding,
                           analyses::Explained& analysis, std::string& id) {
    const CatalogEntry* entry = FindAnalysis(info);
    // With idColumn 2 a row needs at least three cells; a shorter one has no ID to explain.
    if (entry == nullptr || finding.cells.size() <= entry->idColumn) return false;
    analysis = entry->explained;
    id = finding.cells[entry->idColumn];
    return true;
}

std::optional<analyses::Explanation> Session::Explain(analyses::Explained analysis, const std::string& id,
                                                      ExplainFor asker) {
    // An explanation reads through m_db, so there is none without a connection or while a run is
    // going on.
    if (!m_connected || Running()) return std::nullopt;
    analyses::Explanation explanation;
    // A selected row never waits for the bulk read; a list reads it once it
    // has explained enough rows one by one.
    const bool oneObject =
        m_options.exact || (!m_explanationSnapshot &&
                            (asker == ExplainFor::OneRow || m_objectExplanations < kPerObjectExplanations));
    if (oneObject) {
        // Counts only rows a list asks for, so selecting single rows does not bring the bulk read
        // closer. The count goes up before the result is known, so failed attempts count too.
        if (asker == ExplainFor::EveryErrorRow) ++m_objectExplanations;
        // The facts are read inside this transaction, which is rolled back before the result is
        // looked at, so a row without an explanation leaves it closed too.
        db::Transaction read = analyses::BeginExactRead(m_db);
        const std::unique_ptr<analyses::ExplanationFacts> facts = analyses::MakeExactExplanationFacts(m_db);
        const bool explained = analyses::Explain(*facts, analysis, id, explanation, Depth());
        read.Rollback();
        if (!explained) return std::nullopt;
        return explanation;
    }
    // Kept in the session, so later calls reuse it, selected rows included, unless the exact
    // option is set. If it could not be made, the pointer stays null and a later call may try
    // again.
    if (!m_explanationSnapshot) m_explanationSnapshot = analyses::MakeSnapshotExplanationFacts(m_db);
    if (!m_explanationSnapshot) return std::nullopt;
    if (!analyses::Explain(*m_explanationSnapshot, analysis, id, explanation, Depth())) return std::nullopt;
    return explanation;
}

std::optional<analyses::Explanation> Session::ExplainLastFinding(std::size_t row, ExplainFor asker) {
    if (m_lastFindingsInfo == nullptr || row >= m_lastRows.Size()) return std::nullopt;
    // Only a starting value: ExplainedRow overwrites it whenever it returns true.
    analyses::Explained analysis = analyses::Explained::Clients;
    std::string id;
    if (!ExplainedRow(*m_lastFindingsInfo, LastRowFinding(row), analysis, id)) return std::nullopt;
    return Explain(analysis, id, asker);
}

}  // namespace kestrane
