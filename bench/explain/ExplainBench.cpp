// Runs an analysis in the Qt main window on a generated policy database, then
// walks down the result list row by row as the Down key does and prints how
// long each step took until the details pane showed the row's explanation:
// the first step apart (in the snapshot source it reads the snapshot the
// explanations come from), then the median, the 95th percentile and the
// longest of the others. Asserts nothing. Run with QT_QPA_PLATFORM=offscreen
// where there is no display:
//   bench_explain [-h HOST] [-p PORT] [-d DATABASE] [--exact] [--rows N]
//                 [--show SECONDS] [clients|categories-protocols|filters]
// --show keeps the window open that long at the end, to look at it.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/ExplanationPane.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/QtKestraneView.h"
#include "app/qt/ReportListView.h"

using namespace kestrane;

namespace {

struct Analysis {
    const char* name;
    int command;
    bool expert;
};

constexpr Analysis kAnalyses[] = {
    {"clients", cmd::kClients, false},
    {"categories-protocols", cmd::kCategoriesProtocols, true},
    {"filters", cmd::kFilters, false},
};

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    db::ConnectParams params{"localhost", "6432", "", "", "kx_bench_bench", "postgres", ""};
    const Analysis* analysis = &kAnalyses[0];
    bool exact = false;
    int steps = 200;
    int showSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--exact") {
            exact = true;
        } else if (i + 1 < argc && (word == "-h" || word == "-p" || word == "-d")) {
            (word == "-h" ? params.host : word == "-p" ? params.port : params.database) = argv[++i];
        } else if (i + 1 < argc && word == "--rows") {
            steps = std::stoi(argv[++i]);
        } else if (i + 1 < argc && word == "--show") {
            showSeconds = std::stoi(argv[++i]);
        } else {
            analysis = nullptr;
            for (const Analysis& known : kAnalyses) {
                if (word == known.name) analysis = &known;
            }
            if (analysis == nullptr) {
                std::fprintf(stderr, "bench_explain: unknown argument %s\n", word.c_str());
                return 2;
            }
        }
    }

    QTemporaryDir temp;
    qt::CQtKestraneView view;
    CKestraneDlg dlg(view, temp.filePath(QStringLiteral("Kestrane.log")).toStdString());
    view.Attach(dlg);
    dlg.OnInitDialog();
    view.Window()->resize(1400, 900);
    view.Window()->show();
    db::Connection connection = db::Connection::Open(params);
    if (!connection.Ok()) {
        std::fprintf(stderr, "bench_explain: %s\n", connection.ErrorMessage().c_str());
        return 2;
    }
    dlg.AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
    if (analysis->expert) dlg.OnCommand(cmd::kExpertMode);
    if (exact) dlg.OnCommand(cmd::kExactStatements);
    dlg.OnCommand(cmd::kErrorEntriesOnly);
    view.Window()->CommandAction(analysis->command)->trigger();

    qt::CReportListView* list = view.Window()->ResultList();
    auto* pane = view.Window()->findChild<qt::CExplanationPane*>();
    const int rows = dlg.ResultList().RowCount();
    if (pane == nullptr || rows == 0) {
        std::fprintf(stderr, "bench_explain: no rows to select (%d) or no pane\n", rows);
        return 2;
    }
    // Each step selects the next row as the Down key does (the current row
    // moves, the selection becomes that row); the pane is filled before the
    // selection's change returns.
    std::vector<double> times;
    int empty = 0;
    int repeated = 0;
    QString last;
    steps = std::min(steps, rows);
    for (int step = 0; step < steps; ++step) {
        const QModelIndex next = list->model()->index(step, 0);
        QElapsedTimer timer;
        timer.start();
        list->selectionModel()->setCurrentIndex(
            next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        times.push_back(Ms(timer.nsecsElapsed()));
        const QString shown = pane->Text()->toPlainText();
        if (shown.isEmpty()) ++empty;
        if (step > 0 && shown == last) ++repeated;
        last = shown;
        // Between two selections the window paints, as between a user's.
        QApplication::processEvents();
    }

    std::printf("explanations of %s on %s (%s source): %d error rows, %d selected one after another\n",
                analysis->name, params.database.c_str(), exact ? "exact" : "snapshot", rows, steps);
    std::printf("  first selection  %10.1f ms%s\n", times.front(),
                exact ? "" : "  (reads the snapshot of the explanations)");
    std::vector<double> rest(times.begin() + 1, times.end());
    std::sort(rest.begin(), rest.end());
    if (!rest.empty()) {
        std::printf("  median           %10.2f ms\n", rest[rest.size() / 2]);
        std::printf("  95th percentile  %10.2f ms\n",
                    rest[std::min(rest.size() - 1, rest.size() * 95 / 100)]);
        std::printf("  longest          %10.2f ms\n", rest.back());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory      %10.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (empty > 0) std::printf("  %d steps left the pane empty\n", empty);
    if (repeated > 0) std::printf("  %d steps showed the text of the step before\n", repeated);

    if (showSeconds > 0) {
        QTimer::singleShot(showSeconds * 1000, &application, &QApplication::quit);
        QApplication::exec();
    }
    // The window goes while the logic it draws is still there.
    view.Detach();
    return 0;
}
