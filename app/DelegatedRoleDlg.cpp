#include "app/DelegatedRoleDlg.h"

#include <algorithm>

#include "analyses/DelegatedWalk.h"
#include "app/ColumnLayout.h"
#include "app/KestraneDlg.h"
#include "services/Roles.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

// Role list columns: fractions of the role list's client width.
const ColumnSpec kRoleColumns[] = {
    {texts::kRoleIdTitle, 1, 6},
    {texts::kRolePathTitle, 1, 6},
    {texts::kRoleNameTitle, 4, 6},
};
constexpr int kRoleIdColumn = 0;
constexpr int kRoleNameColumn = 2;

}  // namespace

void CDelegatedRoleDlg::OnInitDialog(int roleListWidth) {
    m_roleList.DeleteAllRows();
    m_roleList.DeleteAllColumns();
    for (const auto& column : kRoleColumns) {
        m_roleList.AddColumn(column.title, roleListWidth * column.numerator / column.denominator);
    }
    std::vector<DelegatedRole> roles;
    if (ReadDelegatedRoles(m_owner.Db(), roles)) {
        // Each row goes to the top, so the list shows the roles by ascending ID.
        for (DelegatedRole& role : roles) {
            m_roleList.InsertTop(
                {{std::move(role.objectId), std::move(role.objectPath), std::move(role.name)}});
        }
    } else {
        (void)m_owner.CheckConnectionLost();
    }
    m_chosenRoleId.clear();
    m_chosenRoleName.clear();
}

void CDelegatedRoleDlg::OnRoleListClick(const std::vector<int>& selectedRows) {
    // The lowest selected row wins; a click that leaves nothing selected changes nothing.
    int lowest = -1;
    for (const int row : selectedRows) {
        if (row >= 0 && row < m_roleList.RowCount()) lowest = std::max(lowest, row);
    }
    if (lowest < 0) return;
    m_chosenRoleId = m_roleList.Text(lowest, kRoleIdColumn);
    m_chosenRoleName = m_roleList.Text(lowest, kRoleNameColumn);
}

void CDelegatedRoleDlg::Analyze() {
    if (m_owner.IsRunning()) return;
    m_owner.UpdateStatusBar(m_owner.LastStatusText(), texts::kAnalyzing);
    if (m_chosenRoleId.empty()) {
        m_owner.View().ShowMessage(texts::kChooseRole);
        m_owner.UpdateStatusBar(m_owner.LastStatusText(), "");
        return;
    }
    // The first analysis of the dialog replaces the window's list and script;
    // until then a Cancel leaves them as they were.
    m_owner.BeginDelegatedAnalysis();
    const analyses::AnalysisInfo& info = analyses::kDelegatedInfo;
    m_owner.SetResultColumns(ListColumns(info, false), WidthReduction(info));
    const std::string roleId = m_chosenRoleId;
    const analyses::RunEnd end = m_owner.RunAnalysis(
        info,
        [&roleId](analyses::AnalysisContext& context) {
            return analyses::AnalyzeDelegatedRole(context, roleId);
        },
        roleId);
    (void)m_owner.FinishAnalysis(end, texts::DelegatedSubject(m_chosenRoleName));
    // A lost connection leaves nothing more to analyse.
    if (!m_owner.IsConnected()) EndDialog(kIdCancel);
}

void CDelegatedRoleDlg::OnCancel() {
    if (m_owner.CancelRunFromDialog()) return;
    EndDialog(kIdCancel);
}

// The main window's side of the command: the dialog, which stays open for as
// many roles as the administrator analyses. The list, the script and the last
// analysis change only when a role is analysed.
void CKestraneDlg::OnDelegatedAdministrator() {
    if (!CheckConnection()) return;
    CDelegatedRoleDlg dialog(*this);
    m_view.RunDelegatedRoleDialog(dialog);
}

void CKestraneDlg::BeginDelegatedAnalysis() {
    m_lastAnalysisCommand = cmd::kDelegatedAdministrator;
    m_listContent = 0;
    EmptyRepairScript();
    // The script pane must not keep showing a script that no longer exists.
    PushPanes();
    ResetResultList();
}

}  // namespace kestrane
