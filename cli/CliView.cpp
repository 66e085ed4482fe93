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

void CCliView::ShowMessage(const std::string& text) {
    PrintMessage(m_err, text);
    CScriptedView::ShowMessage(text);
}

void CCliView::ShowMessageWithDetail(const std::string& text, const std::string& detail) {
    CScriptedView::ShowMessageWithDetail(text, detail);  // prints the message itself
    PrintLine(m_err, "detail: ", detail);
}

bool CCliView::AskYesNo(const std::string& text) {
    PrintMessage(m_err, text);
    questions.push_back(text);
    return true;
}

bool CCliView::AskYesNoDefaultNo(const std::string& text) {
    PrintMessage(m_err, text);
    questions.push_back(text);
    defaultNoQuestions.push_back(text);
    return false;
}

}  // namespace kestrane::cli
