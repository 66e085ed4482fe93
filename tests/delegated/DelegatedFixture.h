// A main window connected in expert mode to a fresh policy database, with the
// delegated administrator dialog answered by a script, and helpers to read
// the rows it showed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analyses/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"
#include "tests/support/TestDb.h"

namespace kestrane::delegated_test {

namespace fs = std::filesystem;

inline constexpr const char* kHost = "127.0.0.1";

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A fresh policy database with the kx fixture functions, dropped at the end
// of the test, and connections to it as the program makes them.
class PolicyDb {
  public:
    const std::string& Name() const { return m_db.Name(); }
    static std::string Port() { return testsupport::TestPort(); }
    db::Connection Open() const {
        return db::Connection::Open({kHost, Port(), "", "", Name(), "postgres", ""});
    }

    // Runs setup SQL; a failure fails the test.
    void Exec(const std::string& sql) { (void)m_db.Exec(sql); }
    // Every row of the last statement of a query, each as its texts.
    std::vector<testsupport::Row> Query(const std::string& sql) { return m_db.Rows(sql); }

  private:
    testsupport::TestDb m_db;
};

using Row = std::vector<std::string>;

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
    DelegatedTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-delegated-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        m_dlg = std::make_unique<CKestraneDlg>(view, (m_dir / "Kestrane.log").string());
        m_dlg->OnInitDialog();
    }
    ~DelegatedTest() override {
        m_dlg.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CKestraneDlg& Dlg() { return *m_dlg; }
    const fs::path& Dir() const { return m_dir; }

    // Connects directly, as the command line front end does, and switches to
    // expert mode (the command's enabling rule).
    void Connect() {
        db::Connection connection = policy.Open();
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        Dlg().AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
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
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        const CReportList& list = m_dlg->ResultList();
        for (int r = 0; r < list.RowCount(); ++r) {
            Row row;
            for (int c = 0; c < list.ColumnCount(); ++c) row.push_back(list.Text(r, c));
            rows.push_back(row);
        }
        return rows;
    }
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
    std::string Pane3() const { return m_dlg->StatusPanes()[3]; }
    // The last log message without its timestamp.
    std::string LastLog() const {
        const std::string& log = m_dlg->LogText();
        if (log.size() < 2) return {};
        const std::size_t start = log.rfind("\r\n", log.size() - 3);
        const std::size_t from = start == std::string::npos ? 0 : start + 2;
        return log.substr(from + 21, log.size() - 2 - from - 21);
    }

    PolicyDb policy;
    CScriptedView view;

  private:
    fs::path m_dir;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::delegated_test
