#include "app/qt/DelegatedRoleDialog.h"

#include <QItemSelectionModel>
#include <QPushButton>

#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtDelegatedRoleDialog::CQtDelegatedRoleDialog(CDelegatedRoleDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kDelegatedCaption));
    SetResizableTemplateSize(401, 225);
    const CDialogUnits& u = Units();

    // The list grows with the dialog; the buttons stay centred below it.
    m_roleList = new CReportListView(m_logic.RoleList(), this);
    Anchors().Add(m_roleList, u.Rect(7, 7, 387, 194), CAnchors::kGrowX | CAnchors::kGrowY);
    m_analyze = PlaceButton(this, u, ToQ(texts::kAnalyzeButton), 133, 205, 50, 13);
    m_cancel = PlaceButton(this, u, ToQ(texts::kCancelButton), 213, 205, 50, 13);
    for (QPushButton* button : {m_analyze, m_cancel})
        Anchors().Add(button, button->geometry(), CAnchors::kCenterX | CAnchors::kMoveY);

    // A click (or a keyboard move) changes the selection: the logic takes the
    // selected rows, the lowest of which is the chosen role.
    connect(m_roleList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const std::vector<int> rows = m_roleList->SelectedListRows();
        Forward([this, rows] { m_logic.OnRoleListClick(rows); });
    });
    connect(m_analyze, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.Analyze(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtDelegatedRoleDialog::InitLogic() {
    m_logic.OnInitDialog(m_roleList->ClientWidth());
    m_roleList->Model().FlushPendingRows();
}

}  // namespace kestrane::qt
