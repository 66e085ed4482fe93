/*
 * Stamps each message with the local time, adds it to the text in memory, then appends it to the
 * log file.
 */
#include "services/ActivityLog.h"

#include <ctime>

#include "services/Texts.h"
#include "util/ControlText.h"
#include "util/WholeFile.h"

namespace kestrane {
namespace {

// "12/15/2026 09:12:01  ": the local time that starts every line.
std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Without a local time the line is still logged, just unstamped.
    if (localtime_r(&now, &local) == nullptr) return {};
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S  ", &local);
    return std::string(buffer, length);
}

}  // namespace

bool ActivityLog::Write(const std::string& message, Notices& notices) {
    return WriteLines(util::EscapeControls(message), notices);
}

// Takes the message as given: of "a\r\nb" only "a" carries the time.
bool ActivityLog::WriteLines(const std::string& message, Notices& notices) {
    const std::string line = Timestamp() + message + "\r\n";
    // Kept and announced before the file is tried, so a failed append loses nothing here.
    m_text += line;
    if (m_listener) m_listener();
    std::string why;
    if (!util::AppendWholeLine(m_path, line, why)) {
        notices.push_back(Warning(texts::LogNotWritten(m_path, why)));
        return false;
    }
    return true;
}

}  // namespace kestrane
