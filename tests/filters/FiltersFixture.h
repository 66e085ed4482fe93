// A main window connected to a fresh policy database, with the filter restore
// dialog answered by a script, and helpers to read both lists and the tables.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/CatProFilterDlg.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TestDb.h"

namespace kestrane::filters_test {

namespace fs = std::filesystem;

using testsupport::ColumnTitles;
using testsupport::ColumnWidths;
using testsupport::ListRows;
using testsupport::Row;

// A fresh policy database and what the filter restore writes to it.
class PolicyDb : public testsupport::TestDb {
  public:
    // The live "Entries" of a category set.
    std::string Entries(const std::string& setId) {
        return Value("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " + setId);
    }
    // What the restore writes: every set's "Entries" and every reference row.
    std::vector<Row> RestoredState() {
        auto rows =
            Rows("select 'set', \"ObjectID\"::text, \"Entries\" from \"View_VTX_CategorySets\" order by 2");
        auto refs = Rows(
            "select 'ref', \"Src\" || '>' || \"Dst\", coalesce(\"Count\"::text, 'null') from \"References\" "
            "order by \"Src\", \"Dst\"");
        rows.insert(rows.end(), refs.begin(), refs.end());
        return rows;
    }
};

class FiltersTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return m_window.Dlg(); }
    const fs::path& Dir() const { return m_window.Dir(); }

    // Connects to the test database as the command line front end does.
    void Connect() { ASSERT_TRUE(m_window.AttachTo(policy.Name())); }
    void ExpertMode() { Dlg().OnCommand(cmd::kExpertMode); }
    void ErrorEntriesOnly() { Dlg().OnCommand(cmd::kErrorEntriesOnly); }
    void Analyze() { Dlg().OnCommand(cmd::kFilters); }

    std::vector<Row> Rows() const { return m_window.ResultRows(); }
    std::vector<std::string> LogMessages() const { return m_window.LogMessages(); }
    // The shown row of a set, or -1.
    int RowOfSet(const std::string& setId) const {
        const CReportList& list = m_window.Dlg().ResultList();
        for (int r = 0; r < list.RowCount(); ++r) {
            if (list.Text(r, 1) == setId) return r;
        }
        return -1;
    }
    Row SetRow(const std::string& setId) const {
        const int row = RowOfSet(setId);
        return row < 0 ? Row{} : Rows()[static_cast<std::size_t>(row)];
    }

    // Double-clicks the rows of `setIds` and answers each dialog with `answer`.
    void OpenDialogs(const std::vector<std::string>& setIds, std::function<void(CCatProFilterDlg&)> answer) {
        view.selectedResultRows.clear();
        for (const auto& id : setIds) {
            const int row = RowOfSet(id);
            ASSERT_GE(row, 0) << "set " << id << " has no row";
            view.selectedResultRows.push_back(row);
        }
        view.catProFilterDialog = std::move(answer);
        Dlg().OnResultListDoubleClick();
        view.catProFilterDialog = nullptr;
    }

    // The rows of the dialog's list that show `categoryIds`.
    static std::vector<int> RowsOfCategories(CCatProFilterDlg& dialog,
                                             const std::vector<std::string>& categoryIds) {
        std::vector<int> rows;
        const CReportList& list = dialog.FilterList();
        for (const auto& id : categoryIds) {
            for (int r = 0; r < list.RowCount(); ++r) {
                if (list.Text(r, 1) == id) rows.push_back(r);
            }
        }
        return rows;
    }

    // Opens the dialog of `setId`, selects `categoryIds` and presses Restore
    // (or Generate Script).
    void RestoreInto(const std::string& setId, const std::vector<std::string>& categoryIds,
                     bool script = false) {
        OpenDialogs({setId}, [&](CCatProFilterDlg& dialog) {
            const auto rows = RowsOfCategories(dialog, categoryIds);
            ASSERT_EQ(rows.size(), categoryIds.size());
            dialog.OnSelectionChanged(rows);
            if (script) {
                dialog.OnGenerateScript();
            } else {
                dialog.OnRestore();
            }
        });
    }

    PolicyDb policy;

  private:
    testsupport::PolicyWindow m_window{"filters"};

  protected:
    CScriptedView& view = m_window.View();
};

}  // namespace kestrane::filters_test
