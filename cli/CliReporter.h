// What kestrane-cli tells on stderr besides its list: every message the
// window would show ("message: <text>", escaped like a list cell, then
// "detail: <detail>" or "kestrane-cli: server: <message>" when it has one),
// every question with the answer nobody is there to give (Yes, or No where No
// is the safe default), and on a terminal the progress of a run on one line.
#pragma once

#include <cstdio>
#include <string>

#include "services/Notice.h"

namespace kestrane::cli {

class CliReporter {
  public:
    explicit CliReporter(std::FILE* err = stderr, bool showProgress = false)
        : m_err(err), m_showProgress(showProgress) {}

    void Show(const Notice& notice);
    void Show(const Notices& notices) {
        for (const Notice& notice : notices) Show(notice);
    }
    void Message(const std::string& text) { Show(Warning(text)); }
    // A question is printed like a message box and answered Yes.
    bool AskYesNo(const std::string& text);
    // Printed like a message box, then answered No.
    bool AskYesNoDefaultNo(const std::string& text);
    // The progress line ("Clients: 12,345 of 100,000"); `running` false clears it.
    void Progress(bool running, const std::string& text);
    // Messages were printed (the frame stops when start-up could not be logged).
    bool AnyMessage() const { return m_messages > 0; }

  private:
    void Line(const char* label, const std::string& text);

    std::FILE* m_err;
    bool m_showProgress;
    bool m_progressLine = false;
    int m_messages = 0;
};

}  // namespace kestrane::cli
