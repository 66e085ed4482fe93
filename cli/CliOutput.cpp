#include <cstdio>

#include "cli/CliCommands.h"

namespace kestrane::cli {

std::string EscapeCell(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void PrintReportList(const CReportList& list, std::FILE* out) {
    const int columns = list.ColumnCount();
    if (columns == 0) return;
    std::string line;
    for (int c = 0; c < columns; ++c) {
        if (c > 0) line += '\t';
        line += EscapeCell(list.Columns()[static_cast<std::size_t>(c)].title);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    for (int r = 0; r < list.RowCount(); ++r) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c > 0) line += '\t';
            line += EscapeCell(list.Text(r, c));
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
}

int ListExitStatus(const CReportList& list) {
    for (int r = 0; r < list.RowCount(); ++r) {
        if (list.Text(r, 0) == "Error") return kExitErrorRows;
    }
    return kExitOk;
}

int RunEndStatus(CliContext& ctx) {
    PrintReportList(ctx.dlg.ResultList());
    switch (ctx.dlg.LastRunEnd()) {
        case analyses::RunEnd::Complete:
            return ListExitStatus(ctx.dlg.ResultList());
        case analyses::RunEnd::Cancelled:
            return kExitInterrupted;
        case analyses::RunEnd::ConnectionLost:
        case analyses::RunEnd::ListFailed:
            break;
    }
    return kExitCannotRun;
}

int UsageError(const std::string& text) {
    std::fprintf(stderr, "kestrane-cli: %s\n", text.c_str());
    return kExitCannotRun;
}

}  // namespace kestrane::cli
