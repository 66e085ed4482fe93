// The delegated administrator dialog (dialog 130): the roles of the policy
// database; Analyze lists the objects in the chosen role's scope.
#pragma once

#include <string>
#include <vector>

#include "app/DialogLogic.h"
#include "services/ReportList.h"

namespace kestrane {

class CKestraneDlg;

class CDelegatedRoleDlg : public CDialogLogic {
  public:
    explicit CDelegatedRoleDlg(CKestraneDlg& owner) : m_owner(owner) {}

    // ---- Events forwarded by a view -----------------------------------------
    // `roleListWidth`: client width in pixels of the role list.
    void OnInitDialog(int roleListWidth);
    // A click in the role list; `selectedRows` counted from the top, in list order.
    void OnRoleListClick(const std::vector<int>& selectedRows);
    // The Analyze button.
    void Analyze();
    // Cancel and the close box.
    void OnCancel();

    // ---- Control state ------------------------------------------------------
    CReportList& RoleList() { return m_roleList; }
    const std::string& ChosenRoleId() const { return m_chosenRoleId; }
    const std::string& ChosenRoleName() const { return m_chosenRoleName; }

  private:
    CKestraneDlg& m_owner;
    CReportList m_roleList;
    std::string m_chosenRoleId;
    std::string m_chosenRoleName;
};

}  // namespace kestrane
