#include "analyses/DelegatedRoleDlg.h"

#include <algorithm>

#include "analyses/DelegatedFigures.h"
#include "app/KestraneDlg.h"
#include "model/PolicyModel.h"

namespace kestrane {
namespace {

// Role list columns: fractions of the role list's client width.
constexpr ColumnSpec kRoleColumns[] = {
    {"ObjectID", 1, 6},
    {"ObjectPath", 1, 6},
    {"Name", 4, 6},
};
constexpr int kRoleIdColumn = 0;
constexpr int kRoleNameColumn = 2;

// Result list columns; the base width is the list's client width less 15.
const std::vector<ColumnSpec> kResultColumns = {
    {"Status", 1, 20},     {"ObjectID", 1, 20}, {"TypeID", 1, 20},    {"TypeName", 2, 20},
    {"Valid", 1, 20},      {"Path", 2, 20},     {"Src Refer", 1, 20}, {"Dst Refer", 1, 20},
    {"Theory Num", 1, 20}, {"Fact Num", 1, 20}, {"Balance", 1, 20},   {"AuditName", 5, 20},
    {"Missed", 2, 20},
};
constexpr int kResultWidthReduction = 15;

// Figures are computed for categories and protocols even when they are not
// live; every other object that is not live is left out.
bool ListedWhenNotLive(const std::string& typeId) {
    return typeId == model::type::kCategory || typeId == model::type::kProtocol;
}

}  // namespace

void CDelegatedRoleDlg::OnInitDialog(int roleListWidth) {
    m_roleList.DeleteAllRows();
    m_roleList.DeleteAllColumns();
    for (const auto& column : kRoleColumns) {
        m_roleList.AddColumn(column.title, roleListWidth * column.numerator / column.denominator);
    }
    db::Result roles = m_owner.Db().Query(db::Sql(
        "select \"ObjectID\",\"ObjectPath\",\"Name\" from \"View_VTX_Roles\" order by \"ObjectID\" desc"));
    if (roles.TuplesOk()) {
        // Each row goes to the top, so the list shows the roles by ascending ID.
        for (int row = 0; row < roles.Rows(); ++row) {
            m_roleList.InsertTop(
                {{roles.Text(row, 0), roles.Text(row, 1), model::DisplayName(roles.Text(row, 2))}});
        }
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
    m_owner.UpdateStatusBar(m_owner.LastStatusText(), "Analyzing, please wait...");
    if (m_chosenRoleId.empty()) {
        m_owner.View().ShowMessage("Please choose a Delegated Role!");
        m_owner.UpdateStatusBar(m_owner.LastStatusText(), "");
        return;
    }
    m_owner.ResetResultList();
    m_owner.SetResultColumns(kResultColumns, kResultWidthReduction);

    db::Connection& connection = m_owner.Db();
    // Every object whose path holds the role, and the role itself.
    db::Result scope = connection.Query(
        db::Sql("select \"ID\",\"TypeID\",\"Path\",\"AuditName\" from \"VersionedObjects\" where ")
            .Id(m_chosenRoleId)
            .Add(" = any(\"Path\") or \"ID\" = ")
            .Id(m_chosenRoleId)
            .Add(" order by \"ID\" desc"));
    if (scope.TuplesOk()) {
        for (int row = 0; row < scope.Rows(); ++row) {
            const std::string id = scope.Text(row, 0);
            const std::string typeId = scope.Text(row, 1);

            std::string typeName;
            {
                db::Result name = connection.Query(
                    db::Sql("select \"AuditName\" from \"TypeToTable\" where \"TypeID\" = ").Id(typeId));
                typeName = !name.TuplesOk() ? "--" : name.Rows() > 0 ? name.Text(0, 0) : "None";
            }
            DelegatedFigures figures;
            {
                db::Result live = connection.Query(
                    db::Sql("select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and "
                            "\"ObjectID\" = ")
                        .Id(id));
                figures.valid = !live.TuplesOk() ? "--" : live.Rows() > 0 ? "Yes" : "No";
            }
            if (figures.valid == "No" && !ListedWhenNotLive(typeId)) continue;
            if (!IsFigureKind(typeId)) continue;
            ComputeDelegatedFigures(connection, id, typeId, figures);

            const char* status = figures.valid == "No" ? "Error" : "Ok";
            m_owner.AddResultRow(status,
                                 {id, typeId, typeName, figures.valid, scope.Text(row, 2), figures.srcRefer,
                                  figures.dstRefer, figures.theoryText, figures.factText, figures.balanceText,
                                  scope.Text(row, 3), figures.missed});
        }
    }
    scope.Release();
    m_owner.EndAnalysis("Delegated Administrator \"" + m_chosenRoleName + "\" analyzed complete");
}

void CDelegatedRoleDlg::OnCancel() { EndDialog(kIdCancel); }

// The main window's side of the command: an empty list and script, then the
// dialog, which stays open for as many roles as the administrator analyses.
void CKestraneDlg::OnDelegatedAdministrator() {
    if (CheckConnection()) {
        ClearResultList();
        m_listContent = 0;
        EmptyRepairScript();
        // The script pane must not keep showing a script that no longer exists.
        PushPanes();
        CDelegatedRoleDlg dialog(*this);
        m_view.RunDelegatedRoleDialog(dialog);
    }
    // Remembered even without a connection, so Refresh offers the dialog again.
    m_lastAnalysisCommand = cmd::kDelegatedAdministrator;
}

}  // namespace kestrane
