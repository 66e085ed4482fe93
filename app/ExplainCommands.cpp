// The details pane under the result list: the explanation of the selected row,
// asked of the session (which reads it from the source the session uses) and
// handed to the view as text.
#include "app/KestraneDlg.h"
#include "services/ExplanationJson.h"
#include "services/Texts.h"

namespace kestrane {

bool CKestraneDlg::ExplainedListRow(int row, analyses::Finding& finding, analyses::Explained& analysis,
                                    std::string& id) const {
    const analyses::AnalysisInfo* info = m_session.LastFindingsAnalysis();
    if (info == nullptr || row < 0 || row >= m_resultList.RowCount()) return false;
    // The row as its analysis found it: the status, then the other cells.
    finding.status = m_resultList.Text(row, 0);
    for (int column = 1; column < m_resultList.ColumnCount(); ++column)
        finding.cells.push_back(m_resultList.Text(row, column));
    return Session::ExplainedRow(*info, finding, analysis, id);
}

ExplanationShown CKestraneDlg::ExplainSelection() {
    const std::vector<int> selected = m_view.SelectedResultRows();
    if (selected.empty() || IsRunning()) return {};
    analyses::Finding finding;
    analyses::Explained analysis = analyses::Explained::Clients;
    std::string id;
    if (!ExplainedListRow(selected.front(), finding, analysis, id)) return {};
    const std::optional<analyses::Explanation> explanation = m_session.Explain(analysis, id);
    if (!explanation) return {texts::kExplanationUnavailable, {}};
    // An "Error" row (or an accepted one) explains itself whole; any other
    // row says in one line why.
    if (finding.status == kErrorStatus || finding.status == texts::kAcceptedStatus)
        return {analyses::ExplanationText(*explanation), explanation->query};
    return {analyses::ExplanationLine(*explanation), explanation->query};
}

std::string CKestraneDlg::ErrorRowExplanationJson(int row) {
    analyses::Finding finding;
    analyses::Explained analysis = analyses::Explained::Clients;
    std::string id;
    if (!ExplainedListRow(row, finding, analysis, id)) return {};
    // An accepted row is still an error of the database, and explained as one.
    if (finding.status != kErrorStatus && finding.status != texts::kAcceptedStatus) return {};
    const std::optional<analyses::Explanation> explanation =
        m_session.Explain(analysis, id, Session::ExplainFor::EveryErrorRow);
    return explanation ? ExplanationJson(*explanation) : std::string();
}

void CKestraneDlg::OnResultSelectionChanged() { m_view.ShowExplanation(ExplainSelection()); }

}  // namespace kestrane
