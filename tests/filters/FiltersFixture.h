// A main window connected to a fresh policy database, with the filter restore
// dialog answered by a script, and helpers to read both lists and the tables.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"
#include "filters/CatProFilterDlg.h"

namespace kestrane::filters_test {

namespace fs = std::filesystem;

inline constexpr const char* kHost = "localhost";
inline constexpr const char* kPort = "6432";

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using Row = std::vector<std::string>;

// A fresh database with the policy schema, the kx fixture functions and the
// generator, dropped at the end of the test.
class PolicyDb {
public:
    PolicyDb() {
        static int counter = 0;
        m_name = "kx_filters_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        db::Connection admin = Admin();
        const db::Result dropped = admin.ExecuteScript("drop database if exists \"" + m_name + "\"");
        const db::Result created = admin.ExecuteScript("create database \"" + m_name + "\"");
        if (!created.CommandOk()) {
            ADD_FAILURE() << "create database " << m_name << ": " << created.Error();
            return;
        }
        m_connection = Open();
        Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / "db/schema/vxpolicy.sql"));
        Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / "tests/sql/kx_functions.sql"));
        Exec(ReadBytes(fs::path(KX_SOURCE_DIR) / "tests/sql/kx_generate.sql"));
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
    // The first cell of a query's first row.
    std::string Value(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    }
    // The live "Entries" of a category set.
    std::string Entries(const std::string& setId) {
        return Value("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " + setId);
    }
    // What the restore writes: every set's "Entries" and every reference row.
    std::vector<Row> RestoredState() {
        auto rows = Rows("select 'set', \"ObjectID\"::text, \"Entries\" from \"View_VTX_CategorySets\" order by 2");
        auto refs = Rows(
            "select 'ref', \"Src\" || '>' || \"Dst\", coalesce(\"Count\"::text, 'null') from \"References\" "
            "order by \"Src\", \"Dst\"");
        rows.insert(rows.end(), refs.begin(), refs.end());
        return rows;
    }

private:
    static db::Connection Admin() { return db::Connection::Open({kHost, kPort, "", "", "postgres", "postgres", ""}); }

    std::string m_name;
    db::Connection m_connection;
};

// The cells of every row of a list, top to bottom.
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

class FiltersTest : public ::testing::Test {
protected:
    FiltersTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-filters-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        m_dlg = std::make_unique<CKestraneDlg>(view, (m_dir / "Kestrane.log").string());
        m_dlg->OnInitDialog();
    }
    ~FiltersTest() override {
        m_dlg.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CKestraneDlg& Dlg() { return *m_dlg; }

    // Connects to the test database as the command line front end does.
    void Connect() {
        db::Connection connection = policy.Open();
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        Dlg().AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
    }
    void ExpertMode() { Dlg().OnCommand(cmd::kExpertMode); }
    void ErrorEntriesOnly() { Dlg().OnCommand(cmd::kErrorEntriesOnly); }
    void Analyze() { Dlg().OnCommand(cmd::kFilters); }

    std::vector<Row> Rows() const { return ListRows(m_dlg->ResultList()); }
    // The shown row of a set, or -1.
    int RowOfSet(const std::string& setId) const {
        const CReportList& list = m_dlg->ResultList();
        for (int r = 0; r < list.RowCount(); ++r) {
            if (list.Text(r, 1) == setId) return r;
        }
        return -1;
    }
    Row SetRow(const std::string& setId) const {
        const int row = RowOfSet(setId);
        return row < 0 ? Row{} : ListRows(m_dlg->ResultList())[static_cast<std::size_t>(row)];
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
    static std::vector<int> RowsOfCategories(CCatProFilterDlg& dialog, const std::vector<std::string>& categoryIds) {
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
    void RestoreInto(const std::string& setId, const std::vector<std::string>& categoryIds, bool script = false) {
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

    PolicyDb policy;
    CScriptedView view;

private:
    fs::path m_dir;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::filters_test
