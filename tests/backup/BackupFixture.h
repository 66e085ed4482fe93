// A main window run through the screenless view, logging into a temporary
// directory, with an installation directory whose bin/Dalvane is either the
// real save/restore tool or a recording stand-in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ScriptedView.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TempDir.h"

namespace kestrane::backup_test {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The stand-in tool: writes its arguments, one a line, to $KX_DALVANE_ARGS
// and ends with the exit code $KX_DALVANE_EXIT (0 when unset).
inline constexpr const char* kRecordingTool =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$KX_DALVANE_ARGS\"\n"
    "exit \"${KX_DALVANE_EXIT:-0}\"\n";

class BackupWindowTest : public ::testing::Test {
  protected:
    BackupWindowTest() {
        m_view.installPath = InstallDir().string();
        ::setenv("KX_DALVANE_ARGS", ArgsFile().c_str(), 1);
        ::unsetenv("KX_DALVANE_EXIT");
    }
    ~BackupWindowTest() override {
        ::unsetenv("KX_DALVANE_ARGS");
        ::unsetenv("KX_DALVANE_EXIT");
    }

    // The window's directory: its log, the installation and the test's files.
    fs::path Work() const { return m_window.Dir(); }
    fs::path InstallDir() const { return Work() / "vantorix"; }
    fs::path ToolPath() const { return InstallDir() / "bin" / "Dalvane"; }
    fs::path ArgsFile() const { return Work() / "tool-arguments"; }

    void InstallRecordingTool() {
        fs::create_directories(ToolPath().parent_path());
        WriteBytes(ToolPath(), kRecordingTool);
        fs::permissions(ToolPath(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    void InstallRealTool() {
        fs::create_directories(ToolPath().parent_path());
        fs::create_symlink(KX_DALVANE_PATH, ToolPath());
    }
    // What the stand-in tool was started with; empty when it was not started.
    std::vector<std::string> ToolArguments() const {
        std::vector<std::string> arguments;
        std::ifstream in(ArgsFile());
        for (std::string line; std::getline(in, line);) arguments.push_back(line);
        return arguments;
    }

    void AttachTo(const std::string& database, ConnectionType type = ConnectionType::LocalHost) {
        ASSERT_TRUE(m_window.AttachTo(database, type));
    }

    CKestraneDlg& Dlg() { return m_window.Dlg(); }
    std::vector<std::string> Log() const { return m_window.LogMessages(); }

    testsupport::PolicyWindow m_window{"backup"};
    CScriptedView& m_view = m_window.View();
};

}  // namespace kestrane::backup_test
