// "Delegated Administrator" (dialog 130): draws CDelegatedRoleDlg's role list
// and forwards its events.
#pragma once

#include "app/DelegatedRoleDlg.h"
#include "app/qt/LogicDialog.h"

class QPushButton;

namespace kestrane::qt {

class CReportListView;

class CQtDelegatedRoleDialog : public CLogicDialog {
    Q_OBJECT

  public:
    CQtDelegatedRoleDialog(CDelegatedRoleDlg& logic, QWidget* parent);

    void Redraw() override {}
    // Set-up of the logic, with the role list's client width.
    void InitLogic();

    CReportListView* RoleList() const { return m_roleList; }
    QPushButton* AnalyzeButton() const { return m_analyze; }
    QPushButton* CancelButton() const { return m_cancel; }

  protected:
    void OnCloseRequest() override { m_logic.OnCancel(); }

  private:
    CDelegatedRoleDlg& m_logic;
    CReportListView* m_roleList;
    QPushButton* m_analyze;
    QPushButton* m_cancel;
};

}  // namespace kestrane::qt
