// A main window connected to a fresh policy database on the test cluster, and
// helpers to read its result list, its log and the database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"

namespace kestrane::refs_test {

namespace fs = std::filesystem;

using Row = std::vector<std::string>;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline db::ConnectParams TestParams(const std::string& database) {
    return {"localhost", "6432", "", "", database, "postgres", ""};
}

// A fresh database with the policy schema, the kx fixture functions and the
// generator; dropped at the end of the test.
class PolicyDb {
  public:
    PolicyDb() {
        static int counter = 0;
        m_name = "kx_refs_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        db::Connection admin = db::Connection::Open(TestParams("postgres"));
        const db::Result created = admin.ExecuteScript("create database " + m_name);
        if (!created.CommandOk()) {
            ADD_FAILURE() << "create database " << m_name << ": " << created.Error();
            return;
        }
        m_connection = Open();
        for (const char* file :
             {"db/schema/vxpolicy.sql", "tests/sql/kx_functions.sql", "tests/sql/kx_generate.sql"}) {
            Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / file));
        }
    }
    ~PolicyDb() {
        m_connection.Close();
        db::Connection admin = db::Connection::Open(TestParams("postgres"));
        (void)admin.ExecuteScript("drop database if exists " + m_name + " with (force)");
    }
    PolicyDb(const PolicyDb&) = delete;
    PolicyDb& operator=(const PolicyDb&) = delete;

    const std::string& Name() const { return m_name; }
    db::Connection Open() const { return db::Connection::Open(TestParams(m_name)); }

    // Runs setup SQL; a failure fails the test.
    void Exec(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        if (!result.CommandOk() && !result.TuplesOk()) {
            ADD_FAILURE() << "setup failed: " << result.Error() << "\n" << sql;
        }
    }
    // Every row of a query, each as its cells.
    std::vector<Row> Rows(const std::string& sql) {
        const db::Result result = m_connection.ExecuteScript(sql);
        EXPECT_TRUE(result.TuplesOk()) << result.Error() << "\n" << sql;
        std::vector<Row> rows;
        for (int r = 0; r < result.Rows(); ++r) {
            Row row;
            for (int c = 0; c < result.Columns(); ++c) row.push_back(result.Text(r, c));
            rows.push_back(row);
        }
        return rows;
    }
    // The first column of every row of a query.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> values;
        for (const Row& row : Rows(sql)) values.push_back(row.empty() ? std::string() : row[0]);
        return values;
    }

  private:
    std::string m_name;
    db::Connection m_connection;
};

// Objects of a fixture that make one statement fail, or end the session of
// the connection that runs it, when a view reaches a chosen row.
inline constexpr const char* kSabotageFunctions = R"sql(
create function public.kx_fail() returns integer language plpgsql volatile as $$
begin
    raise exception 'statement made to fail by the fixture';
end
$$;
create function public.kx_end_session() returns integer language sql volatile as $$
    select case when pg_terminate_backend(pg_backend_pid()) then 0 else 0 end
$$;
)sql";

// The repair insert of one reference, as the analyses append it.
inline std::string Insert(const std::string& source, const std::string& destination) {
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source + ", " + destination +
           ", 1); \r\n";
}

// A repair script made of inserts, without the final CR LF.
inline std::string Script(const std::vector<std::pair<std::string, std::string>>& inserts) {
    std::string script;
    for (const auto& [source, destination] : inserts) script += Insert(source, destination);
    if (!script.empty()) script.resize(script.size() - 2);
    return script;
}

// The (Src, Dst) of every insert of a repair script, in order.
inline std::vector<std::pair<std::string, std::string>> ScriptPairs(const std::string& script) {
    static const std::string kHead = "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t at = script.find(kHead); at != std::string::npos; at = script.find(kHead, at + 1)) {
        const std::size_t from = at + kHead.size();
        const std::size_t comma = script.find(", ", from);
        const std::size_t end = script.find(", 1);", comma + 2);
        pairs.emplace_back(script.substr(from, comma - from), script.substr(comma + 2, end - comma - 2));
    }
    return pairs;
}

inline std::vector<Row> ListRows(const CReportList& list) {
    std::vector<Row> rows;
    for (int r = 0; r < list.RowCount(); ++r) {
        Row row;
        for (int c = 0; c < list.ColumnCount(); ++c) row.push_back(list.Text(r, c));
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> ColumnTitles(const CReportList& list) {
    std::vector<std::string> titles;
    for (const auto& column : list.Columns()) titles.push_back(column.title);
    return titles;
}

inline std::vector<int> ColumnWidths(const CReportList& list) {
    std::vector<int> widths;
    for (const auto& column : list.Columns()) widths.push_back(column.width);
    return widths;
}

class RefsTest : public ::testing::Test {
  protected:
    RefsTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-refs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        m_dlg = std::make_unique<CKestraneDlg>(view, (m_dir / "Kestrane.log").string());
        m_dlg->OnInitDialog();
    }
    ~RefsTest() override {
        m_dlg.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CKestraneDlg& Dlg() { return *m_dlg; }
    const fs::path& Dir() const { return m_dir; }

    // Connects the window to the test database as the command line front end does.
    void Connect() {
        db::Connection connection = policy.Open();
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        Dlg().AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
    }
    void Command(int id) { Dlg().OnCommand(id); }

    std::vector<Row> Rows() const { return ListRows(m_dlg->ResultList()); }
    // The shown row whose column 1 (ObjectID) is `id`; empty when there is none.
    Row RowOf(const std::string& id) const {
        for (const Row& row : Rows()) {
            if (row.size() > 1 && row[1] == id) return row;
        }
        return {};
    }
    // Column 1 of every shown row, top to bottom.
    std::vector<std::string> ShownIds() const {
        std::vector<std::string> ids;
        for (const Row& row : Rows()) ids.push_back(row.size() > 1 ? row[1] : std::string());
        return ids;
    }
    // The ObjectIDs of the shown "Error" rows, top to bottom.
    std::vector<std::string> ErrorIds() const {
        std::vector<std::string> ids;
        for (const Row& row : Rows()) {
            if (!row.empty() && row[0] == "Error") ids.push_back(row[1]);
        }
        return ids;
    }
    // The log's messages without their timestamps.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        const std::string& log = m_dlg->LogText();
        for (std::size_t pos = 0; pos < log.size();) {
            std::size_t end = log.find("\r\n", pos);
            if (end == std::string::npos) end = log.size();
            messages.push_back(end - pos >= 21 ? log.substr(pos + 21, end - pos - 21) : std::string());
            pos = end + 2;
        }
        return messages;
    }
    std::string LastLogMessage() const {
        const auto messages = LogMessages();
        return messages.empty() ? std::string() : messages.back();
    }

    PolicyDb policy;
    CScriptedView view;

  private:
    fs::path m_dir;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::refs_test
