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
#include "tests/support/TestDb.h"

namespace kestrane::objectid_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using testsupport::Row;

// The main window alone, not connected.
class ObjectIdWindowTest : public ::testing::Test {
  protected:
    ObjectIdWindowTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-objectid-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        m_dlg = std::make_unique<CKestraneDlg>(view, (m_dir / "Kestrane.log").string());
        m_dlg->OnInitDialog();
    }
    ~ObjectIdWindowTest() override {
        m_dlg.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CKestraneDlg& Dlg() { return *m_dlg; }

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

    CScriptedView view;

  private:
    fs::path m_dir;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

// The main window and a fresh policy database to connect it to.
class ObjectIdTest : public ObjectIdWindowTest {
  protected:
    ~ObjectIdTest() override { Dlg().Db().Close(); }

    // Connects to the test database, as the command line front end does, and
    // switches to expert mode (the command's enabling rule).
    void Connect() {
        db::Connection connection = OpenPolicyDb();
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        Dlg().AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        Dlg().OnCommand(cmd::kExpertMode);
        ASSERT_TRUE(Dlg().IsCommandEnabled(cmd::kObjectId));
    }
    // A connection of the program's own to the test database.
    db::Connection OpenPolicyDb() const {
        return db::Connection::Open(
            {"localhost", testsupport::TestPort(), "", "", policy.Name(), "postgres", ""});
    }
    testsupport::TestDb policy;
};

}  // namespace kestrane::objectid_test
