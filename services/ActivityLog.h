// The activity log: one timestamped line per event ("12/15/2026 09:12:01
// Clients analyzed complete"), kept as text for the log pane and appended to
// the log file, which is opened, written and closed for every line so that
// another program may read or rotate it at any time. A line is one line:
// names, reasons and paths from the database or a person may hold line
// breaks or other control characters, which are written as escapes ("\r",
// "\n", "\x1B"), so that no text can forge a line of its own. Only the
// record of a repair holds more lines, those of its script.
#pragma once

#include <functional>
#include <string>

#include "services/Notice.h"

namespace kestrane {

class ActivityLog {
  public:
    // `path`: the log file, "Kestrane.log" in the working directory.
    explicit ActivityLog(std::string path) : m_path(std::move(path)) {}

    // Appends the line to the text and the file, its control characters
    // escaped. False when the file could not be written: the line stays in
    // the text, and `notices` gets the message that says why.
    [[nodiscard]] bool Write(const std::string& message, Notices& notices);
    // The same for an entry of several lines, written as it is: the record of
    // a repair ("Fix DB:", the script's lines, "Successfully").
    [[nodiscard]] bool WriteLines(const std::string& message, Notices& notices);

    const std::string& Text() const { return m_text; }
    const std::string& Path() const { return m_path; }
    // Called after every line added to the text (the window shows it at once).
    void SetListener(std::function<void()> listener) { m_listener = std::move(listener); }

  private:
    std::string m_path;
    std::string m_text;
    std::function<void()> m_listener;
};

}  // namespace kestrane
