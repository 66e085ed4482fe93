// The filter restore dialog (dialog 132, "Cats & Pros Filter"): every category
// with its state in one category set; missing categories can be restored at
// once or written as statements into the repair script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/DialogLogic.h"
#include "services/FilterRestore.h"
#include "services/ReportList.h"

namespace kestrane {

class CKestraneDlg;

class CCatProFilterDlg : public CDialogLogic {
  public:
    enum class Mode { Restore, Script };
    // How the last Restore or Generate Script ended.
    using Outcome = CategoryRestoreOutcome;

    // `setName`: the set's name as the result list shows it.
    CCatProFilterDlg(CKestraneDlg& owner, std::string setObjectId, std::string setType,
                     std::string setName = {})
        : m_owner(owner),
          m_setObjectId(std::move(setObjectId)),
          m_setType(std::move(setType)),
          m_setName(std::move(setName)) {}

    // ---- Events forwarded by a view -----------------------------------------
    // `filterListWidth`: client width in pixels of the filter list.
    void OnInitDialog(int filterListWidth);
    // The selection of the filter list changed; rows counted from the top.
    void OnSelectionChanged(std::vector<int> selectedRows);
    void OnRestore() { ApplySelection(Mode::Restore); }
    void OnGenerateScript() { ApplySelection(Mode::Script); }
    // Cancel and the close box.
    void OnCancel();

    // ---- Operations ---------------------------------------------------------
    void FillList();
    void ApplySelection(Mode mode);
    std::string ProposeDisposition(const std::string& setObjectId);
    // Builds the statements into `output` when given, else runs them.
    bool BuildRestoreStatements(const std::string& categoryId, const std::string& setObjectId,
                                const std::string& disposition, std::string* output);

    // The category sets Restore and Generate Script work on: the ObjectIDs of
    // the "Category Filter" rows of the main window's result list, in list order.
    std::vector<std::string> TargetSets() const;

    // ---- Control state ------------------------------------------------------
    // The line naming the set the dialog was opened for: "Category set 301: Office".
    std::string SetHeading() const;
    // The line naming the sets a Restore would change.
    std::string TargetSetsLine() const;
    // What the dialog says below its list after a button did nothing; empty for nothing.
    const std::string& Hint() const { return m_hint; }
    CReportList& FilterList() { return m_filterList; }
    const std::vector<int>& SelectedRows() const { return m_selectedRows; }
    const std::string& SetObjectId() const { return m_setObjectId; }
    const std::string& SetType() const { return m_setType; }
    const std::string& SetName() const { return m_setName; }
    unsigned RowCounter() const { return m_rowCounter; }
    Outcome LastOutcome() const { return m_outcome; }

  private:
    CKestraneDlg& m_owner;
    CReportList m_filterList;
    std::vector<int> m_selectedRows;
    std::string m_setObjectId;
    std::string m_setType;
    std::string m_setName;
    std::string m_hint;
    unsigned m_rowCounter = 0;
    int m_listWidth = 0;
    Outcome m_outcome = Outcome::None;
};

}  // namespace kestrane
