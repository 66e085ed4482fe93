/*
 * Writes notices, questions and run progress to one stream and flushes it after each line or
 * update. Show and the two questions go through Line, which first wipes a progress line still on
 * the screen; m_progressLine is the state that Line and Progress share for this.
 */
#include "cli/CliReporter.h"

#include <algorithm>

#include "services/ListExport.h"

namespace kestrane::cli {

void CliReporter::Line(const char* label, const std::string& text) {
    if (m_progressLine) Progress(false, {});
    const std::string line = label + EscapeTsvText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_err);
    std::fflush(m_err);
}

void CliReporter::Show(const Notice& notice) {
    ++m_messages;
    Line("message: ", notice.text);
    switch (notice.kind) {
        case Notice::Kind::Warning:
            break;
        case Notice::Kind::Success:
        case Notice::Kind::Detail:
            if (!notice.detail.empty()) Line("detail: ", notice.detail);
            break;
        case Notice::Kind::ServerFailure:
            Line("kestrane-cli: server: ", notice.detail);
            break;
        case Notice::Kind::FailedStatements:
            // One line per reason.
            for (std::size_t start = 0; start < notice.detail.size();) {
                // The last reason may have no newline after it, so npos is cut to the size;
                // otherwise end + 1 would wrap to 0 and the loop would start over. For "a\nb" the
                // pieces are [0, 1) and [2, 3), then start is 4 and the loop ends.
                const std::size_t end = std::min(notice.detail.find('\n', start), notice.detail.size());
                Line("kestrane-cli: server: ", notice.detail.substr(start, end - start));
                start = end + 1;
            }
            break;
    }
}

// Calls Line and not Show, so a question does not count toward AnyMessage.
bool CliReporter::AskYesNo(const std::string& text) {
    Line("message: ", text);
    return true;
}

bool CliReporter::AskYesNoDefaultNo(const std::string& text) {
    Line("message: ", text);
    return false;
}

void CliReporter::Progress(bool running, const std::string& text) {
    if (!m_showProgress) return;
    // "\r" back to the line's start, ESC [K clears what is left of the last text.
    if (running) {
        std::fprintf(m_err, "\r%s\033[K", text.c_str());
        m_progressLine = true;
    } else if (m_progressLine) {
        std::fputs("\r\033[K", m_err);
        m_progressLine = false;
    }
    std::fflush(m_err);
}

}  // namespace kestrane::cli
