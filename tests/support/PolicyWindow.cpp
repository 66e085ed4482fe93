/*
 * Sets up a main window for tests and turns what it shows and logs into plain vectors that a test
 * can compare. The constructor prepares the window without a connection, and AttachTo then opens
 * one and hands it over. The list helpers copy cells, titles and widths, while LogMessages splits
 * log text into messages for both the window's log and the log file.
 */
#include "tests/support/PolicyWindow.h"

#include <gtest/gtest.h>

#include <regex>

namespace kestrane::testsupport {

using namespace kestrane;

// The result may be a failed connection; the caller has to check Ok(), as AttachTo does.
db::Connection OpenConnection(const std::string& database) {
    return db::Connection::Open(db::ConnectParams{"127.0.0.1", TestPort(), "", "", database, "postgres", ""});
}

std::vector<Row> ListRows(const CReportList& list) {
    std::vector<Row> rows;
    for (int r = 0; r < list.RowCount(); ++r) {
        Row row;
        for (int c = 0; c < list.ColumnCount(); ++c) row.push_back(list.Text(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> ColumnTitles(const CReportList& list) {
    std::vector<std::string> titles;
    for (const auto& column : list.Columns()) titles.push_back(column.title);
    return titles;
}

std::vector<int> ColumnWidths(const CReportList& list) {
    std::vector<int> widths;
    for (const auto& column : list.Columns()) widths.push_back(column.width);
    return widths;
}

std::vector<std::string> LogMessages(const std::string& logText) {
    static const std::regex kStamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  )");
    // Date 10, space 1, time 8 and two spaces make 21 characters.
    constexpr std::size_t kStampLength = 21;
    std::vector<std::string> messages;
    for (std::size_t pos = 0; pos < logText.size();) {
        const std::size_t end = logText.find("\r\n", pos);
        if (end == std::string::npos) {
            // The unfinished rest is dropped, but the messages found before it are still returned.
            ADD_FAILURE() << "log text not ended by CR LF: " << logText.substr(pos);
            break;
        }
        const std::string line = logText.substr(pos, end - pos);
        pos = end + 2;
        if (line.size() >= kStampLength && std::regex_match(line.substr(0, kStampLength), kStamp)) {
            messages.push_back(line.substr(kStampLength));
        } else if (messages.empty()) {
            ADD_FAILURE() << "first log line without a timestamp: " << line;
        } else {
            // A line without a stamp continues the message before it: a stamped "a" followed by a
            // plain "b" gives one message, "a\r\nb".
            messages.back() += "\r\n" + line;
        }
    }
    return messages;
}

// LogPath() reads m_dir and m_dlg takes m_view, so both must stay declared before m_dlg in the
// class.
PolicyWindow::PolicyWindow(const std::string& tag) : m_dir(tag), m_dlg(m_view, LogPath().string()) {
    // Connect reaches the test cluster, wherever it listens.
    m_dlg.GetSession().SetServerPort(TestPort());
    // The window tests pin the statements an analysis sends: no run history
    // (whose database key is one more statement) unless a test asks for it.
    m_dlg.SetHistoryPath({});
    m_dlg.OnInitDialog();
}

bool PolicyWindow::AttachTo(const std::string& database, ConnectionType type) {
    db::Connection connection = OpenConnection(database);
    if (!connection.Ok()) {
        ADD_FAILURE() << "cannot connect to " << database << ": " << connection.ErrorMessage();
        return false;
    }
    m_dlg.AttachConnection(std::move(connection), type,
                           type == ConnectionType::RemoteServer
                               ? "Connected to RemoteServer(127.0.0.1), not encrypted"
                               : "Connected to LocalHost");
    return true;
}

std::string PolicyWindow::LastLogMessage() const {
    const std::vector<std::string> messages = LogMessages();
    return messages.empty() ? std::string() : messages.back();
}

}  // namespace kestrane::testsupport
