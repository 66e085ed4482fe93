#include "app/qt/CatProFilterDialog.h"

#include <QItemSelectionModel>
#include <QPushButton>

#include "app/qt/DialogControls.h"
#include "app/qt/ReportListView.h"

namespace kestrane::qt {

CQtCatProFilterDialog::CQtCatProFilterDialog(CCatProFilterDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(QStringLiteral("Cats & Pros Filter"));
    SetTemplateSize(481, 280);
    const CDialogUnits& u = Units();

    m_filterList = new CReportListView(m_logic.FilterList(), this);
    m_filterList->setGeometry(u.Rect(7, 7, 467, 250));
    m_generateScript = PlaceButton(this, u, QStringLiteral("Generate Script"), 113, 261, 70, 13);
    m_restore = PlaceButton(this, u, QStringLiteral("Restore"), 206, 261, 70, 13);
    m_cancel = PlaceButton(this, u, QStringLiteral("Cancel"), 299, 261, 70, 13);

    connect(m_filterList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CQtCatProFilterDialog::TellSelection);
    connect(m_generateScript, &QPushButton::clicked, this,
            [this] { Forward([this] { m_logic.OnGenerateScript(); }); });
    connect(m_restore, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnRestore(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Forward([this] { m_logic.OnCancel(); }); });
}

void CQtCatProFilterDialog::TellSelection() {
    if (m_logic.Ended()) return;
    m_logic.OnSelectionChanged(m_filterList->SelectedListRows());
}

void CQtCatProFilterDialog::InitLogic() {
    m_logic.OnInitDialog(m_filterList->ClientWidth());
    Redraw();
}

void CQtCatProFilterDialog::Redraw() {
    m_filterList->Model().FlushPendingRows();
    // A refill of the list drops the selection without a selection signal.
    if (m_filterList->SelectedListRows() != m_logic.SelectedRows()) TellSelection();
}

}  // namespace kestrane::qt
