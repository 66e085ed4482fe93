#include "app/qt/CatProFilterDialog.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>

#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtCatProFilterDialog::CQtCatProFilterDialog(CCatProFilterDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kCatProFilterCaption));
    SetResizableTemplateSize(481, 280);
    const CDialogUnits& u = Units();
    CAnchors& anchors = Anchors();

    // Above the list: the set the dialog is for, and the sets a Restore
    // would change (every "Category Filter" row of the main list).
    m_heading = new QLabel(ToQ(m_logic.SetHeading()), this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    anchors.Add(m_heading, u.Rect(7, 4, 467, 9), CAnchors::kGrowX);
    m_targetSets = new QLabel(this);
    m_targetSets->setWordWrap(true);
    m_targetSets->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    anchors.Add(m_targetSets, u.Rect(7, 14, 467, 17), CAnchors::kGrowX);

    m_filterList = new CReportListView(m_logic.FilterList(), this);
    anchors.Add(m_filterList, u.Rect(7, 33, 467, 213), CAnchors::kGrowX | CAnchors::kGrowY);
    m_hint = new QLabel(this);
    anchors.Add(m_hint, u.Rect(7, 248, 467, 10), CAnchors::kGrowX | CAnchors::kMoveY);
    m_generateScript = PlaceButton(this, u, ToQ(texts::kGenerateScriptButton), 113, 261, 70, 13);
    m_restore = PlaceButton(this, u, ToQ(texts::kRestoreButton), 206, 261, 70, 13);
    m_cancel = PlaceButton(this, u, ToQ(texts::kCancelButton), 299, 261, 70, 13);
    for (QPushButton* button : {m_generateScript, m_restore, m_cancel})
        anchors.Add(button, button->geometry(), CAnchors::kCenterX | CAnchors::kMoveY);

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
    // A Restore runs the filter analysis again: the sets may have changed.
    m_targetSets->setText(ToQ(m_logic.TargetSetsLine()));
    m_targetSets->setToolTip(ToQ(texts::SetList(m_logic.TargetSets())));
    m_hint->setText(ToQ(m_logic.Hint()));
    m_filterList->Model().FlushPendingRows();
    // A refill of the list drops the selection without a selection signal.
    if (m_filterList->SelectedListRows() != m_logic.SelectedRows()) TellSelection();
}

}  // namespace kestrane::qt
