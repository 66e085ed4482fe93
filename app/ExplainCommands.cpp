// The details pane under the result list: the explanation of the selected row,
// asked of the session (which reads it from the source the session uses) and
// handed to the view as text.
#include "app/KestraneDlg.h"
#include "services/Texts.h"

namespace kestrane {

ExplanationShown CKestraneDlg::ExplainSelection() {
    const analyses::AnalysisInfo* info = m_session.LastFindingsAnalysis();
    const std::vector<int> selected = m_view.SelectedResultRows();
    if (info == nullptr || selected.empty() || IsRunning()) return {};
    const int row = selected.front();
    if (row < 0 || row >= m_resultList.RowCount()) return {};
    // The row as its analysis found it: the status, then the other cells.
    analyses::Finding finding;
    finding.status = m_resultList.Text(row, 0);
    for (int column = 1; column < m_resultList.ColumnCount(); ++column)
        finding.cells.push_back(m_resultList.Text(row, column));
    analyses::Explained analysis = analyses::Explained::Clients;
    std::string id;
    if (!Session::ExplainedRow(*info, finding, analysis, id)) return {};
    const std::optional<analyses::Explanation> explanation = m_session.Explain(analysis, id);
    if (!explanation) return {texts::kExplanationUnavailable, {}};
    // An "Error" row explains itself whole; any other row says in one line why.
    if (finding.status == kErrorStatus) return {analyses::ExplanationText(*explanation), explanation->query};
    return {analyses::ExplanationLine(*explanation), explanation->query};
}

void CKestraneDlg::OnResultSelectionChanged() { m_view.ShowExplanation(ExplainSelection()); }

}  // namespace kestrane
