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
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::backup_test {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The stand-in tool: writes its arguments, one a line, to $KX_DALVANE_ARGS
// and the variables of its environment whose names start with PG, sorted, to
// $KX_DALVANE_ARGS.env; prints $KX_DALVANE_SAYS (when set) as a line on its
// standard error and ends with the exit code $KX_DALVANE_EXIT (0 when unset).
inline constexpr const char* kRecordingTool =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$KX_DALVANE_ARGS\"\n"
    "env | grep '^PG' | sort > \"$KX_DALVANE_ARGS.env\"\n"
    "if [ -n \"$KX_DALVANE_SAYS\" ]; then printf '%s\\n' \"$KX_DALVANE_SAYS\" >&2; fi\n"
    "exit \"${KX_DALVANE_EXIT:-0}\"\n";

class BackupWindowTest : public ::testing::Test {
  protected:
    BackupWindowTest() {
        m_view.installPath = InstallDir().string();
        ::setenv("KX_DALVANE_ARGS", ArgsFile().c_str(), 1);
        ::unsetenv("KX_DALVANE_EXIT");
        ::unsetenv("KX_DALVANE_SAYS");
    }
    ~BackupWindowTest() override {
        ::unsetenv("KX_DALVANE_ARGS");
        ::unsetenv("KX_DALVANE_EXIT");
        ::unsetenv("KX_DALVANE_SAYS");
    }

    // The window's directory: its log, the installation and the test's files.
    fs::path Work() const { return m_window.Dir(); }
    fs::path InstallDir() const { return Work() / "vantorix"; }
    fs::path ToolPath() const { return InstallDir() / "bin" / "Dalvane"; }
    fs::path ArgsFile() const { return Work() / "tool-arguments"; }

    void InstallRecordingTool() { InstallTool(kRecordingTool); }
    // A stand-in tool that is the shell script `script`.
    void InstallTool(const std::string& script) {
        fs::create_directories(ToolPath().parent_path());
        WriteBytes(ToolPath(), script);
        fs::permissions(ToolPath(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    void InstallRealTool() {
        fs::create_directories(ToolPath().parent_path());
        fs::create_symlink(KX_DALVANE_PATH, ToolPath());
    }
    // What the stand-in tool was started with; empty when it was not started.
    std::vector<std::string> ToolArguments() const { return Lines(ArgsFile()); }
    // The PG... variables of the stand-in tool's environment, sorted.
    std::vector<std::string> ToolEnvironment() const { return Lines(ArgsFile().string() + ".env"); }
    // The arguments the window gives the tool: the database of its connection
    // to the test cluster (AttachTo), then the action and the file.
    static std::vector<std::string> ExpectedArguments(const std::string& database, const std::string& action,
                                                      const std::string& path) {
        return {"--host",   "127.0.0.1", "--port",     testsupport::TestPort(),
                "--dbname", database,    "--username", "postgres",
                action,     path};
    }

    void AttachTo(const std::string& database, ConnectionType type = ConnectionType::LocalHost) {
        ASSERT_TRUE(m_window.AttachTo(database, type));
    }

    CKestraneDlg& Dlg() { return m_window.Dlg(); }
    std::vector<std::string> Log() const { return m_window.LogMessages(); }

    testsupport::PolicyWindow m_window{"backup"};
    CScriptedView& m_view = m_window.View();

  private:
    static std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

}  // namespace kestrane::backup_test
