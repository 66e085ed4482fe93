// A main window connected in expert mode to a fresh policy database, with the
// delegated administrator dialog answered by a script, and helpers to read
// the rows it showed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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

namespace kestrane::delegated_test {

namespace fs = std::filesystem;

inline constexpr const char* kHost = "localhost";
inline constexpr const char* kPort = "6432";

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A fresh database with the policy schema and the kx fixture functions,
// dropped at the end of the test.
class PolicyDb {
  public:
    PolicyDb() {
        static int counter = 0;
        m_name = "kx_delegated_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        db::Connection admin = Admin();
        if (!admin.Ok()) {
            ADD_FAILURE() << "no test cluster: " << admin.ErrorMessage();
            return;
        }
        (void)admin.ExecuteScript("drop database if exists \"" + m_name + "\"");
        const db::Result created = admin.ExecuteScript("create database \"" + m_name + "\"");
        if (!created.CommandOk()) {
            ADD_FAILURE() << "create database " << m_name << ": " << created.Error();
            return;
        }
        m_connection = Open();
        Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / "db/schema/vxpolicy.sql"));
        Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / "tests/sql/kx_functions.sql"));
    }
    ~PolicyDb() {
        m_connection.Close();
        db::Connection admin = Admin();
        (void)admin.ExecuteScript("drop database if exists \"" + m_name + "\" with (force)");
    }
    PolicyDb(const PolicyDb&) = delete;
    PolicyDb& operator=(const PolicyDb&) = delete;

    const std::string& Name() const { return m_name; }
    db::Connection Open() const {
        return db::Connection::Open({kHost, kPort, "", "", m_name, "postgres", ""});
    }

    // Runs setup SQL; a failure fails the test.
    void Exec(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        if (!result.CommandOk() && !result.TuplesOk())
            ADD_FAILURE() << "setup failed: " << result.Error() << "\n" << sql;
    }
    // Every row of a query, each as its texts.
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        EXPECT_TRUE(result.TuplesOk()) << result.Error() << "\n" << sql;
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < result.Rows(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < result.Columns(); ++c) row.push_back(result.Text(r, c));
            rows.push_back(std::move(row));
        }
        return rows;
    }

  private:
    static db::Connection Admin() {
        return db::Connection::Open({kHost, kPort, "", "", "postgres", "postgres", ""});
    }

    std::string m_name;
    db::Connection m_connection;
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
