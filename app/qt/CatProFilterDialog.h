// "Cats & Pros Filter" (dialog 132): draws CCatProFilterDlg's filter list, the
// set it was opened for, the sets a Restore would change and what a button
// that did nothing says, and forwards its events.
#pragma once

#include "app/CatProFilterDlg.h"
#include "app/qt/LogicDialog.h"

class QLabel;
class QPushButton;

namespace kestrane::qt {

class CReportListView;

class CQtCatProFilterDialog : public CLogicDialog {
    Q_OBJECT

  public:
    CQtCatProFilterDialog(CCatProFilterDlg& logic, QWidget* parent);

    void Redraw() override;
    // Set-up of the logic, with the filter list's client width.
    void InitLogic();

    CReportListView* FilterList() const { return m_filterList; }
    QPushButton* GenerateScriptButton() const { return m_generateScript; }
    QPushButton* RestoreButton() const { return m_restore; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* HeadingLabel() const { return m_heading; }
    QLabel* TargetSetsLabel() const { return m_targetSets; }
    QLabel* HintLabel() const { return m_hint; }

  protected:
    void OnCloseRequest() override { m_logic.OnCancel(); }

  private:
    void TellSelection();

    CCatProFilterDlg& m_logic;
    QLabel* m_heading;
    QLabel* m_targetSets;
    CReportListView* m_filterList;
    QLabel* m_hint;
    QPushButton* m_generateScript;
    QPushButton* m_restore;
    QPushButton* m_cancel;
};

}  // namespace kestrane::qt
