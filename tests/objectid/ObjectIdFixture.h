// A main window connected in expert mode to a fresh policy database, with the
// object-ID dialog answered by a script, and helpers to read what it showed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"
#include "objectid/ObjectIDDlg.h"

namespace kestrane::objectid_test {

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
        m_name = "kx_objectid_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        db::Connection admin = Admin();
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
    db::Connection Open() const { return db::Connection::Open({kHost, kPort, "", "", m_name, "postgres", ""}); }

    // Runs setup SQL; a failure fails the test.
    void Exec(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        if (!result.CommandOk() && !result.TuplesOk()) ADD_FAILURE() << "setup failed: " << result.Error() << "\n" << sql;
    }
    // The first cell of a query's first row.
    std::string Value(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        EXPECT_TRUE(result.TuplesOk()) << result.Error() << "\n" << sql;
        return result.Text(0, 0);
    }

private:
    static db::Connection Admin() { return db::Connection::Open({kHost, kPort, "", "", "postgres", "postgres", ""}); }

    std::string m_name;
    db::Connection m_connection;
};

using Row = std::vector<std::string>;

class ObjectIdTest : public ::testing::Test {
protected:
    ObjectIdTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-objectid-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        m_dlg = std::make_unique<CKestraneDlg>(view, (m_dir / "Kestrane.log").string());
        m_dlg->OnInitDialog();
    }
    ~ObjectIdTest() override {
        m_dlg.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CKestraneDlg& Dlg() { return *m_dlg; }

    // Connects to the test database, as the command line front end does, and
    // switches to expert mode (the command's enabling rule).
    void Connect() {
        db::Connection connection = policy.Open();
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        Dlg().AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        Dlg().OnCommand(cmd::kExpertMode);
        ASSERT_TRUE(Dlg().IsCommandEnabled(cmd::kObjectId));
    }
    void ErrorEntriesOnly() { Dlg().OnCommand(cmd::kErrorEntriesOnly); }

    // The ObjectID command with `id` typed into the dialog and Submit pressed.
    void RunObject(const std::string& id) {
        view.objectIdDialog = [id](CObjectIDDlg& dialog) {
            dialog.OnEditChange(id);
            dialog.OnSubmit();
        };
        Dlg().OnCommand(cmd::kObjectId);
    }
    // The ObjectID command with "Internal Error" pressed.
    void RunInternalErrors() {
        view.objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
        Dlg().OnCommand(cmd::kObjectId);
    }

    // The list as shown, top to bottom, each row with its six texts.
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
    std::string Pane3() const { return m_dlg->StatusPanes()[3]; }
    // The log's messages without their timestamps.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        const std::string& log = m_dlg->LogText();
        for (std::size_t pos = 0; pos < log.size();) {
            std::size_t end = log.find("\r\n", pos);
            if (end == std::string::npos) end = log.size();
            messages.push_back(log.substr(pos + 21, end - pos - 21));
            pos = end + 2;
        }
        return messages;
    }
    std::string LastLog() const {
        const auto messages = LogMessages();
        return messages.empty() ? std::string() : messages.back();
    }

    PolicyDb policy;
    CScriptedView view;

private:
    fs::path m_dir;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::objectid_test
