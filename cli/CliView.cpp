/*
 * Prints messages, questions and progress to one stream, and passes messages and progress on to
 * the base class CScriptedView as well. The message functions build on ShowMessage, which wipes a
 * pending progress line before it prints; the questions print directly and add their text to lists
 * of the base class.
 */
#include "cli/CliView.h"

#include "cli/CliCommands.h"

namespace kestrane::cli {
namespace {
void PrintLine(std::FILE* err, const char* label, const std::string& text) {
    const std::string line = label + EscapeCell(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}
void PrintMessage(std::FILE* err, const std::string& text) { PrintLine(err, "message: ", text); }
}  // namespace

void CCliView::ShowProgress(bool running, const std::string& text, long long done, long long total) {
    // The base gets every update, even when nothing is drawn on the stream.
    CScriptedView::ShowProgress(running, text, done, total);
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

void CCliView::ShowMessage(const std::string& text) {
    if (m_progressLine) ShowProgress(false, {}, 0, 0);
    PrintMessage(m_err, text);
    CScriptedView::ShowMessage(text);
}

void CCliView::ShowMessageWithDetail(const std::string& text, const std::string& detail) {
    // Comes first so that the detail line follows its message.
    CScriptedView::ShowMessageWithDetail(text, detail);  // prints the message itself
    PrintLine(m_err, "detail: ", detail);
}

void CCliView::ShowServerFailure(const std::string& text, const std::string& serverMessage) {
    serverMessages.push_back(serverMessage);
    ShowMessage(text);
    PrintLine(m_err, "kestrane-cli: server: ", serverMessage);
}

bool CCliView::AskYesNo(const std::string& text) {
    PrintMessage(m_err, text);
    questions.push_back(text);
    return true;
}

bool CCliView::AskYesNoDefaultNo(const std::string& text) {
    PrintMessage(m_err, text);
    questions.push_back(text);
    // A text answered No goes into both lists, so questions holds the texts of both kinds.
    defaultNoQuestions.push_back(text);
    return false;
}

}  // namespace kestrane::cli
