// The view of kestrane-cli: the screenless view of the tests, printing every
// message box text to stderr as it is shown ("message: <text>", escaped like a
// list cell, then "detail: <detail>" when it has one), and answering every
// Yes/No question with Yes, except one whose default is No: nobody is there
// to confirm it, so it gets its default. On a terminal it shows the progress
// of a run on one line of stderr.
#pragma once

#include <cstdio>

#include "app/ScriptedView.h"

namespace kestrane::cli {

class CCliView : public CScriptedView {
  public:
    explicit CCliView(std::FILE* err = stderr, bool showProgress = false)
        : m_err(err), m_showProgress(showProgress) {}

    void ShowMessage(const std::string& text) override;
    void ShowProgress(bool running, const std::string& text, long long done, long long total) override;
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override;
    // The message, then "kestrane-cli: server: <message>".
    void ShowServerFailure(const std::string& text, const std::string& serverMessage) override;
    // A question is a message box too: printed like one, then answered Yes.
    bool AskYesNo(const std::string& text) override;
    // Printed like a message box, then answered No.
    bool AskYesNoDefaultNo(const std::string& text) override;

  private:
    std::FILE* m_err;
    bool m_showProgress;
    bool m_progressLine = false;
};

}  // namespace kestrane::cli
