#include "app/CatProFilterDlg.h"

#include <algorithm>

#include "app/KestraneDlg.h"
#include "filters/CategoryStates.h"
#include "filters/FilterAnalysis.h"
#include "services/FilterRestore.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

constexpr const char* kOk = "Ok";

}  // namespace

// ---- Set-up and list --------------------------------------------------------

void CCatProFilterDlg::OnInitDialog(int filterListWidth) {
    m_listWidth = filterListWidth;
    m_filterList.DeleteAllRows();
    m_filterList.DeleteAllColumns();
    m_filterList.RemoveAllIcons();
    m_rowCounter = 0;
    FillList();
}

void CCatProFilterDlg::OnSelectionChanged(std::vector<int> selectedRows) {
    m_selectedRows = std::move(selectedRows);
    if (!m_selectedRows.empty()) m_hint.clear();
}

std::vector<std::string> CCatProFilterDlg::TargetSets() const {
    std::vector<std::string> sets;
    const CReportList& results = m_owner.ResultList();
    for (int row = 0; row < results.RowCount(); ++row) {
        if (results.Text(row, 2) == analyses::kCategoryFilter) sets.push_back(results.Text(row, 1));
    }
    return sets;
}

std::string CCatProFilterDlg::SetHeading() const { return texts::SetHeading(m_setObjectId, m_setName); }

std::string CCatProFilterDlg::TargetSetsLine() const { return texts::RestoreTargetsLine(TargetSets()); }

void CCatProFilterDlg::OnCancel() {
    if (m_owner.CancelRunFromDialog()) return;
    EndDialog(kIdCancel);
}

void CCatProFilterDlg::FillList() {
    const bool expert = m_owner.ExpertMode();
    m_filterList.DeleteAllColumns();
    for (const ColumnSpec& column : CategoryStateColumns(expert)) {
        m_filterList.AddColumn(column.title, m_listWidth * column.numerator / column.denominator);
    }
    // The old rows go, and with them any selection of them.
    m_filterList.DeleteAllRows();
    m_selectedRows.clear();

    static const analyses::AnalysisInfo kInfo{"Categories", {}, {}};
    const std::string setObjectId = m_setObjectId;
    const bool allEntries = m_owner.AllEntries();
    const analyses::RunEnd end = m_owner.RunAnalysis(
        kInfo,
        [&](analyses::AnalysisContext& context) {
            return analyses::ListCategoryStates(context, setObjectId, allEntries);
        },
        [this](const analyses::Finding& finding) {
            const bool missed = finding.status == analyses::kMissed;
            m_filterList.AddIcon(missed ? IconId::Missed : IconId::Globe);
            m_filterList.InsertTop(finding.status, finding.cells, static_cast<int>(m_rowCounter));
            ++m_rowCounter;
        });
    // The list is the dialog's own: a run that did not complete shows what it
    // found, and only a lost connection is more than that.
    if (end == analyses::RunEnd::ConnectionLost) (void)m_owner.CheckConnectionLost();
}

// ---- Restore and Generate Script ----------------------------------------------

void CCatProFilterDlg::ApplySelection(Mode mode) {
    m_outcome = Outcome::None;
    if (m_owner.IsRunning()) return;
    if (m_selectedRows.empty()) {
        m_hint = texts::kSelectMissedFirst;
        return;
    }
    m_hint.clear();
    const bool restore = mode == Mode::Restore;
    IKestraneView& view = m_owner.View();
    if (restore && !view.AskYesNo(texts::kConfirmRestore)) {
        m_outcome = Outcome::Declined;
        return;
    }
    if (!restore) {
        m_owner.EmptyRepairScript();
        m_owner.PushPanes();
    }

    // Both the selection and the result list may change once the list is
    // filled again; take what this run works on now: the missed categories
    // among the selected rows, in list order.
    std::vector<int> selected = m_selectedRows;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    CategoryRestoreRequest request;
    request.restore = restore;
    request.sets = TargetSets();
    for (const int row : selected) {
        if (m_filterList.Text(row, 0) == kOk) continue;
        if (m_filterList.Text(row, 2) != analyses::kCategory) continue;
        request.categories.push_back(m_filterList.Text(row, 1));
    }

    // The statements run beside the window: pane 3 says what they do or
    // which lock they wait for, and the dialog's Cancel stops them.
    CategoryRestoreResult result = RestoreCategories(m_owner.GetSession(), request, m_owner.Watch("Restore"));
    view.ShowProgress(false, {}, 0, 0);
    if (result.outcome != Outcome::Restored && result.outcome != Outcome::ScriptGenerated)
        m_owner.UpdateStatusBar(m_owner.LastStatusText(), "");
    m_outcome = result.outcome;
    // The blocks built go to the main window's repair script whichever way the
    // run ended.
    if (!restore) m_owner.SetRepairScript(std::move(result.script));
    if (m_outcome == Outcome::ConnectionLost) {
        m_owner.ShowConnectionLost(result.notices);
        EndDialog(kIdCancel);
        return;
    }
    m_owner.ShowNotices(result.notices);
    if (m_outcome != Outcome::Restored && m_outcome != Outcome::ScriptGenerated) return;

    FillList();
    if (!m_owner.IsConnected()) {
        EndDialog(kIdCancel);
        return;
    }

    // The analysis empties the repair script as it starts; what this run built survives it.
    std::string kept = m_owner.RepairScript();
    m_owner.AnalyzeFilters();
    m_owner.SetRepairScript(std::move(kept));
    m_owner.PushPanes();
}

std::string CCatProFilterDlg::ProposeDisposition(const std::string& setObjectId) {
    return kestrane::ProposeDisposition(m_owner.Db(), setObjectId);
}

bool CCatProFilterDlg::BuildRestoreStatements(const std::string& categoryId, const std::string& setObjectId,
                                              const std::string& disposition, std::string* output) {
    std::string serverError;
    return BuildCategoryRestore(m_owner.Db(), categoryId, setObjectId, disposition, output, serverError) !=
           RestoreBuild::Failed;
}

}  // namespace kestrane
