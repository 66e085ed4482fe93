// A main window connected in expert mode to a fresh policy database, with the
// delegated administrator dialog answered by a script, and helpers to read
// the rows it showed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TestDb.h"

namespace kestrane::delegated_test {

namespace fs = std::filesystem;

using testsupport::Row;

// Cell indices of a result row.
enum Cell {
    kStatus,
    kObjectId,
    kTypeId,
    kTypeName,
    kValid,
    kPath,
    kSrcRefer,
    kDstRefer,
    kTheory,
    kFact,
    kBalance,
    kAuditName,
    kMissed,
};

class DelegatedTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return window.Dlg(); }
    const fs::path& Dir() const { return window.Dir(); }

    // Connects directly, as the command line front end does, and switches to
    // expert mode (the command's enabling rule).
    void Connect() {
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        Dlg().OnCommand(cmd::kExpertMode);
        ASSERT_TRUE(Dlg().IsCommandEnabled(cmd::kDelegatedAdministrator));
    }

    // The role list row showing `roleId`, or -1.
    static int RoleRow(CDelegatedRoleDlg& dialog, const std::string& roleId) {
        for (int row = 0; row < dialog.RoleList().RowCount(); ++row) {
            if (dialog.RoleList().Text(row, 0) == roleId) return row;
        }
        return -1;
    }

    // The command with the role's row clicked and Analyze pressed; the dialog
    // is then closed with Cancel.
    void Analyze(const std::string& roleId) {
        view.delegatedRoleDialog = [roleId](CDelegatedRoleDlg& dialog) {
            const int row = RoleRow(dialog, roleId);
            ASSERT_GE(row, 0) << "role " << roleId << " is not listed";
            dialog.OnRoleListClick({row});
            dialog.Analyze();
        };
        Dlg().OnCommand(cmd::kDelegatedAdministrator);
    }

    // The list as shown, top to bottom.
    std::vector<Row> Rows() const { return window.ResultRows(); }
    // The object IDs of the shown rows, top to bottom.
    std::vector<std::string> ShownIds() const {
        std::vector<std::string> ids;
        for (const Row& row : Rows()) ids.push_back(row[kObjectId]);
        return ids;
    }
    // The shown rows by object ID.
    std::map<std::string, Row> RowsById() const {
        std::map<std::string, Row> rows;
        for (const Row& row : Rows()) rows[row[kObjectId]] = row;
        return rows;
    }
    std::string Pane3() const { return window.Dlg().StatusPanes()[3]; }
    // The last log message without its timestamp.
    std::string LastLog() const { return window.LastLogMessage(); }

    testsupport::TestDb policy;
    testsupport::PolicyWindow window{"delegated"};
    CScriptedView& view = window.View();
};

}  // namespace kestrane::delegated_test
