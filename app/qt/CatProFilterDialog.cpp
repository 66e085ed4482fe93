#include "app/qt/CatProFilterDialog.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/Texts.h"

namespace kestrane::qt {

CQtCatProFilterDialog::CQtCatProFilterDialog(CCatProFilterDlg& logic, QWidget* parent)
    : CLogicDialog(logic, parent), m_logic(logic) {
    setWindowTitle(ToQ(texts::kCatProFilterCaption));

    // Above the list: the set the dialog is for, and the sets a Restore
    // would change (every "Category Filter" row of the main list).
    m_heading = new QLabel(ToQ(m_logic.SetHeading()), this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_targetSets = new QLabel(this);
    m_targetSets->setWordWrap(true);
    m_targetSets->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The list grows with the dialog; the hint and the buttons stay below it.
    m_filterList = new CReportListView(m_logic.FilterList(), this);
    m_filterList->setAccessibleName(ToQ(texts::kNameFilterList));
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_generateScript = new QPushButton(ToQ(texts::kGenerateScriptButton), this);
    m_restore = new QPushButton(ToQ(texts::kRestoreButton), this);
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {m_generateScript, m_restore, m_cancel}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_targetSets);
    layout->addWidget(m_filterList, 1);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);
    SetResizableStartSize(481, 280);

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
