#include "cli/CliView.h"

#include "cli/CliCommands.h"

namespace kestrane::cli {
namespace {
void PrintMessage(std::FILE* err, const std::string& text) {
    const std::string line = "message: " + EscapeCell(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}
}  // namespace

void CCliView::ShowMessage(const std::string& text) {
    PrintMessage(m_err, text);
    CScriptedView::ShowMessage(text);
}

bool CCliView::AskYesNo(const std::string& text) {
    PrintMessage(m_err, text);
    questions.push_back(text);
    return true;
}

}  // namespace kestrane::cli
