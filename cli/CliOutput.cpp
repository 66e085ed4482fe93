#include <cstdio>

#include "cli/CliCommands.h"

namespace kestrane::cli {

std::string EscapeCell(const std::string& text) { return EscapeTsvText(text); }

void PrintReportList(const CReportList& list, std::FILE* out, ListFormat format, const ListExportInfo& info) {
    if (list.ColumnCount() == 0) return;
    WriteList(format, list, ListOrder(list), info,
              [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    std::fflush(out);
}

void PrintList(CliContext& ctx, const CReportList& list, const ListExportInfo& info) {
    PrintReportList(list, stdout, ctx.args.format, info);
}

void PrintResultList(CliContext& ctx) { PrintList(ctx, ctx.dlg.ResultList(), ctx.dlg.ResultListInfo()); }

int ListExitStatus(const CReportList& list) {
    for (int r = 0; r < list.RowCount(); ++r) {
        if (list.Cell(r, 0) == kErrorStatus) return kExitErrorRows;
    }
    return kExitOk;
}

int RunEndStatus(CliContext& ctx) {
    PrintResultList(ctx);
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
