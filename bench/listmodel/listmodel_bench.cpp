// Adds rows to the main window's result list the way an analysis does
// (AddResultRow: an icon and a row at the top), lets the window's table model
// announce them and the table draw, then resets the list; prints the time of
// each step for several list sizes, so that the cost per row can be compared
// across sizes and with the same rows added to a window that no Qt model
// watches. Then sorts the shown rows by the ObjectID column (a header click),
// which a long list does beside the window: "sort ms" is the time until the
// sorted rows are shown, "held ms" the longest the window's thread was busy
// meanwhile (the click, or one turn of its event loop). Then returns to the
// list's order. Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/KestraneDlg.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/QtKestraneView.h"
#include "app/qt/ReportListView.h"
#include "tests/support/ScriptedView.h"

using namespace kestrane;

namespace {

const std::vector<ColumnSpec> kColumns = {
    {"Status", 1, 10}, {"ObjectID", 1, 10}, {"Name", 4, 10}, {"Comment", 4, 10}};

double Milliseconds(QElapsedTimer& timer) {
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

void AddRows(CKestraneDlg& dlg, int rows) {
    for (int i = 0; i < rows; ++i) {
        dlg.AddResultRow(i % 7 == 0 ? "Error" : "Ok",
                         {std::to_string(100000 + i), "Object " + std::to_string(i), "checked"});
    }
}

// The same rows through a main window without a screen: the core's own cost.
double CoreAloneMs(const QTemporaryDir& temp, int rows) {
    CScriptedView view;
    CKestraneDlg dlg(view, temp.filePath(QStringLiteral("core.log")).toStdString());
    dlg.ResetResultList();
    dlg.SetResultColumns(kColumns);
    QElapsedTimer timer;
    timer.start();
    AddRows(dlg, rows);
    return Milliseconds(timer);
}

// A click on the header of `column`, then the event loop until the sorted rows
// are shown; the longest the window's thread was held, in `heldMs`.
double SortMs(qt::CReportListView& list, int column, double& heldMs) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    list.horizontalHeader()->setSortIndicator(column, Qt::DescendingOrder);
    heldMs = Milliseconds(step);
    while (list.SortModel().IsSorting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step.restart();
        QApplication::processEvents();
        heldMs = std::max(heldMs, Milliseconds(step));
    }
    step.restart();
    list.viewport()->repaint();
    heldMs = std::max(heldMs, Milliseconds(step));
    return static_cast<double>(total.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir temp;
    std::printf("%8s %10s %12s %10s %10s %10s %10s %10s %12s %16s\n", "rows", "add ms", "announce ms",
                "paint ms", "sort ms", "held ms", "unsort ms", "reset ms", "add ns/row", "core alone ns/row");
    for (const int rows : {10'000, 50'000, 100'000, 1'000'000}) {
        const double coreAlone = CoreAloneMs(temp, rows);

        qt::CQtKestraneView view;
        CKestraneDlg dlg(view, temp.filePath(QStringLiteral("Kestrane.log")).toStdString());
        view.Attach(dlg);
        dlg.OnInitDialog();
        view.Window()->show();
        dlg.ResetResultList();
        dlg.SetResultColumns(kColumns);
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        AddRows(dlg, rows);
        const double add = Milliseconds(timer);
        QApplication::processEvents();  // the model announces the whole batch
        const double announce = Milliseconds(timer);
        view.Window()->ResultList()->viewport()->repaint();
        const double paint = Milliseconds(timer);
        double held = 0;
        const double sort = SortMs(*view.Window()->ResultList(), 1, held);
        timer.restart();
        view.Window()->ResultList()->ReturnToListOrder();
        view.Window()->ResultList()->viewport()->repaint();
        const double unsort = Milliseconds(timer);
        dlg.ResetResultList();
        QApplication::processEvents();
        const double reset = Milliseconds(timer);
        std::printf("%8d %10.1f %12.1f %10.1f %10.1f %10.1f %10.1f %10.1f %12.0f %16.0f\n", rows, add,
                    announce, paint, sort, held, unsort, reset, add * 1e6 / rows, coreAlone * 1e6 / rows);
        // The widgets go before the window logic whose list they show.
        view.Detach();
    }
    return 0;
}
