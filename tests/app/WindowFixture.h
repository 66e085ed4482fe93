// A main window run through the screenless view (the shared PolicyWindow),
// with its activity log in a fresh temporary directory, and connections to
// the test cluster.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TempDir.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

using testsupport::LogMessages;
using testsupport::OpenConnection;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// A main window after its set-up, logging to <its directory>/Kestrane.log.
class WindowTest : public ::testing::Test {
  protected:
    const fs::path& Dir() const { return m_window.Dir(); }
    fs::path LogPath() const { return m_window.LogPath(); }
    CKestraneDlg& Dlg() { return m_window.Dlg(); }
    // The messages of the log file, oldest first.
    std::vector<std::string> FileLog() const { return m_window.FileLogMessages(); }
    std::string LastLogMessage() const { return m_window.LastLogMessage(); }
    // Connects the window directly, as the command line front end does.
    void AttachTo(const std::string& database, ConnectionType type = ConnectionType::LocalHost) {
        ASSERT_TRUE(m_window.AttachTo(database, type));
    }

    testsupport::PolicyWindow m_window{"app"};
    CScriptedView& m_view = m_window.View();
};

}  // namespace kestrane::testing
