// A main window for a test: CKestraneDlg run through the screenless view,
// logging into a temporary directory of its own, connected to a database of
// the test cluster (usually a TestDb) as the command line front end connects;
// and helpers to read its lists and its log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "db/Connection.h"
#include "services/ReportList.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::testsupport {

// A connection of the program's own to a database of the test cluster, as
// role postgres on 127.0.0.1 at TestPort().
db::Connection OpenConnection(const std::string& database);

// The texts of every row of a list as shown, top to bottom.
std::vector<Row> ListRows(const kestrane::CReportList& list);
std::vector<std::string> ColumnTitles(const kestrane::CReportList& list);
std::vector<int> ColumnWidths(const kestrane::CReportList& list);

// The messages of a log text without their "MM/DD/YYYY HH:MM:SS  " stamps,
// oldest first. A message may span several lines; only its first line is
// stamped. A first line without a stamp or a text not ended by CR LF fails
// the test.
std::vector<std::string> LogMessages(const std::string& logText);

class PolicyWindow {
  public:
    // The window after its set-up, not connected; `tag` names its directory.
    explicit PolicyWindow(const std::string& tag = "window");
    PolicyWindow(const PolicyWindow&) = delete;
    PolicyWindow& operator=(const PolicyWindow&) = delete;

    kestrane::CKestraneDlg& Dlg() { return m_dlg; }
    const kestrane::CKestraneDlg& Dlg() const { return m_dlg; }
    kestrane::CScriptedView& View() { return m_view; }
    // The window's directory; it holds the log file Kestrane.log, and a test
    // may put its own files there.
    const std::filesystem::path& Dir() const { return m_dir.Path(); }
    std::filesystem::path LogPath() const { return Dir() / "Kestrane.log"; }

    // Connects the window to `database` directly, with the status text the
    // connection dialog gives for `type`; false, and a test failure, when the
    // server refuses.
    bool AttachTo(const std::string& database,
                  kestrane::ConnectionType type = kestrane::ConnectionType::LocalHost);

    // The result list as shown, top to bottom.
    std::vector<Row> ResultRows() const { return ListRows(m_dlg.ResultList()); }
    std::vector<std::string> LogMessages() const { return testsupport::LogMessages(m_dlg.LogText()); }
    // The messages of the log file as written, which holds earlier runs too.
    std::vector<std::string> FileLogMessages() const {
        return testsupport::LogMessages(ReadBytes(LogPath()));
    }
    // The newest log message; "" when there is none.
    std::string LastLogMessage() const;

  private:
    TempDir m_dir;
    kestrane::CScriptedView m_view;
    kestrane::CKestraneDlg m_dlg;
};

}  // namespace kestrane::testsupport
