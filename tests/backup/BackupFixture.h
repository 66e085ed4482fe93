// A main window run through the screenless view, logging into a temporary
// directory, with an installation directory whose bin/Dalvane is either the
// real save/restore tool or a recording stand-in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"

namespace kestrane::backup_test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-backup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// The log's messages without their timestamps ("MM/DD/YYYY HH:MM:SS  ").
inline std::vector<std::string> LogMessages(const std::string& log) {
    constexpr std::size_t kStampLength = 21;
    std::vector<std::string> messages;
    for (std::size_t pos = 0; pos < log.size();) {
        std::size_t end = log.find("\r\n", pos);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(pos, end - pos);
        messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
        pos = end + 2;
    }
    return messages;
}

inline db::Connection ConnectAsPostgres(const std::string& database) {
    return db::Connection::Open(db::ConnectParams{"localhost", "6432", "", "", database, "postgres", ""});
}

// The stand-in tool: writes its arguments, one a line, to $KX_DALVANE_ARGS
// and ends with the exit code $KX_DALVANE_EXIT (0 when unset).
inline constexpr const char* kRecordingTool =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$KX_DALVANE_ARGS\"\n"
    "exit \"${KX_DALVANE_EXIT:-0}\"\n";

class BackupWindowTest : public ::testing::Test {
  protected:
    BackupWindowTest()
        : m_dlg(std::make_unique<CKestraneDlg>(m_view, (m_temp.Path() / "Kestrane.log").string())) {
        m_dlg->OnInitDialog();
        m_view.installPath = InstallDir().string();
        ::setenv("KX_DALVANE_ARGS", ArgsFile().c_str(), 1);
        ::unsetenv("KX_DALVANE_EXIT");
    }
    ~BackupWindowTest() override {
        ::unsetenv("KX_DALVANE_ARGS");
        ::unsetenv("KX_DALVANE_EXIT");
    }

    fs::path InstallDir() const { return m_temp.Path() / "vantorix"; }
    fs::path ToolPath() const { return InstallDir() / "bin" / "Dalvane"; }
    fs::path ArgsFile() const { return m_temp.Path() / "tool-arguments"; }
    fs::path Work() const { return m_temp.Path(); }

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
        db::Connection connection = ConnectAsPostgres(database);
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        m_dlg->AttachConnection(std::move(connection), type, "Connected to LocalHost");
    }

    CKestraneDlg& Dlg() { return *m_dlg; }
    std::vector<std::string> Log() const { return LogMessages(m_dlg->LogText()); }

    TempDir m_temp;
    CScriptedView m_view;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::backup_test
