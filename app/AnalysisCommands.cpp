// The main window's analysis commands: each starts its analysis with the
// analysis start, runs it beside the window and closes it the way it ended.
#include <utility>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/CatProFilterDlg.h"
#include "app/KestraneDlg.h"
#include "filters/FilterAnalysis.h"
#include "services/Texts.h"

namespace kestrane {

void CKestraneDlg::AnalyzeClients() {
    if (!BeginAnalysis(cmd::kClients, 0, analyses::kClientsInfo)) return;
    (void)FinishAnalysis(RunAnalysis(analyses::kClientsInfo, analyses::AnalyzeClients),
                         texts::kClientsSubject);
}

void CKestraneDlg::AnalyzeCategoriesProtocols() {
    if (!BeginAnalysis(cmd::kCategoriesProtocols, 0, analyses::kCategoriesProtocolsInfo)) return;
    (void)FinishAnalysis(
        RunAnalysis(analyses::kCategoriesProtocolsInfo, analyses::AnalyzeCategoriesProtocols),
        texts::kCategoriesProtocolsSubject);
}

void CKestraneDlg::AnalyzeFilters() {
    if (!BeginAnalysis(cmd::kFilters, kFilterListContent, analyses::kFiltersInfo)) return;
    PushPanes();
    (void)FinishAnalysis(RunAnalysis(analyses::kFiltersInfo, analyses::AnalyzeFilterSets),
                         texts::kFiltersSubject);
}

const analyses::AnalysisInfo* CKestraneDlg::PreviewableInfo(int command) {
    switch (command) {
        case cmd::kClients:
            return &analyses::kClientsInfo;
        case cmd::kCategoriesProtocols:
            return &analyses::kCategoriesProtocolsInfo;
        case cmd::kFilters:
            return &analyses::kFiltersInfo;
        default:
            return nullptr;
    }
}

void CKestraneDlg::OnResultListDoubleClick() {
    if (IsRunning()) return;
    if (m_listContent == kHealthCheckListContent) {
        const std::vector<int> selected = m_view.SelectedResultRows();
        if (!selected.empty()) OpenCheckedAnalysis(m_resultList.Text(selected.front(), 1));
        return;
    }
    if (m_listContent != kFilterListContent) return;
    // Every chosen set is taken before the first dialog opens: a Restore in an
    // earlier dialog rebuilds the result list under the later rows.
    struct ChosenSet {
        std::string objectId;
        std::string type;
        std::string name;
    };
    // The set's name, for the dialog's heading: the column titled "Name" in either mode.
    int nameColumn = -1;
    for (int column = 0; column < m_resultList.ColumnCount(); ++column) {
        if (m_resultList.Columns()[static_cast<std::size_t>(column)].title == "Name") nameColumn = column;
    }
    std::vector<ChosenSet> chosen;
    for (const int row : m_view.SelectedResultRows()) {
        chosen.push_back(
            {m_resultList.Text(row, 1), m_resultList.Text(row, 2), m_resultList.Text(row, nameColumn)});
    }
    for (auto& [setObjectId, setType, setName] : chosen) {
        if (setType == analyses::kProtocolFilter) {
            m_view.ShowMessage(texts::kProtocolFilterUnsupported);
            continue;
        }
        // A lost connection ends the double-click: the later dialogs would be empty.
        if (!IsConnected()) return;
        CCatProFilterDlg dialog(*this, std::move(setObjectId), std::move(setType), std::move(setName));
        m_view.RunCatProFilterDialog(dialog);
    }
}

}  // namespace kestrane
