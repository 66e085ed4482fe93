// A main window run through the screenless view, with its activity log in a
// fresh temporary directory, and connections to the test cluster.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ScriptedView.h"
#include "db/Connection.h"
#include "tests/support/TestDb.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

// A directory that is removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrane-app-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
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

// The log's messages without their timestamps, oldest first. A message may
// span several physical lines; only its first line carries a timestamp.
inline std::vector<std::string> LogMessages(const std::string& log) {
    static const std::regex kTimestamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  )");
    std::vector<std::string> messages;
    std::size_t pos = 0;
    while (pos < log.size()) {
        const std::size_t end = log.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log text not ended by CR LF: " << log.substr(pos);
            break;
        }
        const std::string line = log.substr(pos, end - pos);
        pos = end + 2;
        if (line.size() >= 21 && std::regex_match(line.substr(0, 21), kTimestamp)) {
            messages.push_back(line.substr(21));
        } else if (messages.empty()) {
            ADD_FAILURE() << "first log line without a timestamp: " << line;
        } else {
            messages.back() += "\r\n" + line;
        }
    }
    return messages;
}

// The test cluster (scripts/pgcluster.sh): role postgres logs in without a password.
inline db::Connection ConnectAsPostgres(const std::string& database) {
    return db::Connection::Open(
        db::ConnectParams{"127.0.0.1", testsupport::TestPort(), "", "", database, "postgres", ""});
}

// A main window after its set-up, logging to <temp>/Kestrane.log.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest() : m_dlg(std::make_unique<CKestraneDlg>(m_view, LogPath().string())) {
        m_dlg->OnInitDialog();
    }

    fs::path LogPath() const { return m_temp.Path() / "Kestrane.log"; }
    CKestraneDlg& Dlg() { return *m_dlg; }
    // The messages of the log file, oldest first.
    std::vector<std::string> FileLog() const { return LogMessages(ReadBytes(LogPath())); }
    std::string LastLogMessage() const {
        const auto messages = LogMessages(m_dlg->LogText());
        return messages.empty() ? std::string() : messages.back();
    }
    // Connects the window directly, as the command line front end does.
    void AttachTo(const std::string& database, ConnectionType type = ConnectionType::LocalHost) {
        db::Connection connection = ConnectAsPostgres(database);
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        m_dlg->AttachConnection(std::move(connection), type,
                                type == ConnectionType::LocalHost ? "Connected to LocalHost"
                                                                  : "Connected to RemoteServer(127.0.0.1)");
    }

    TempDir m_temp;
    CScriptedView m_view;
    std::unique_ptr<CKestraneDlg> m_dlg;
};

}  // namespace kestrane::testing
