// A main window connected to a fresh policy database on the test cluster, and
// helpers to read its result list, its log and the database.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TestDb.h"

namespace kestrane::refs_test {

namespace fs = std::filesystem;

using testsupport::ColumnTitles;
using testsupport::ColumnWidths;
using testsupport::ListRows;
using testsupport::Row;

// A fresh policy database, read a column at a time.
class PolicyDb : public testsupport::TestDb {
  public:
    // The first column of every row of a query.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> values;
        for (const Row& row : Rows(sql)) values.push_back(row.empty() ? std::string() : row[0]);
        return values;
    }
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

class RefsTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return window.Dlg(); }
    const fs::path& Dir() const { return window.Dir(); }

    // Connects the window to the test database as the command line front end does.
    void Connect() { ASSERT_TRUE(window.AttachTo(policy.Name())); }
    void Command(int id) { Dlg().OnCommand(id); }

    std::vector<Row> Rows() const { return window.ResultRows(); }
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
    std::string LastLogMessage() const { return window.LastLogMessage(); }

    PolicyDb policy;
    testsupport::PolicyWindow window{"refs"};
    CScriptedView& view = window.View();
};

}  // namespace kestrane::refs_test
