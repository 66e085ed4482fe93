#include "app/qt/DelegatedRoleDialog.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtDelegatedRoleDialog::CQtDelegatedRoleDialog(CDelegatedRoleDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kDelegatedCaption));

    // The list grows with the dialog; the buttons stay centred below it.
    m_roleList = new CReportListView(m_logic.RoleList(), this);
    m_roleList->setAccessibleName(ToQ(texts::kNameRoleList));
    m_analyze = new QPushButton(ToQ(texts::kAnalyzeButton), this);
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_analyze, m_cancel}) {
        // Enter on a focused button presses it.
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // Enter elsewhere (in the role list too) analyses the chosen role.
    m_analyze->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_roleList, 1);
    layout->addLayout(buttons);
    SetResizableStartSize(401, 225);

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
