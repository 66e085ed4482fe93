// Runs an analysis in the Qt main window on a generated policy database and
// prints what a user feels of it, next to the same analysis run without a
// window:
//   - the run's total time in the window and alone (the window's share),
//   - the longest time the window's event loop went without taking an event
//     while the run was in progress (a timer asks every millisecond),
//   - the time from Cancel to the run's end, Cancel pressed mid-run,
//   - after the run, a click on each column's header: the time until the
//     sorted rows are shown and the longest stall meanwhile,
//   - the peak memory of the process.
// Asserts nothing. Run with QT_QPA_PLATFORM=offscreen where there is no display:
//   bench_window [-h HOST] [-p PORT] [-d DATABASE] [--window-only]
//   [clients|categories-protocols|filters|backup]
// --window-only leaves out the run without a window (to look at the window sooner);
// --stay leaves the window open after the figures, connected, for a person to use.
// "backup" is Database backup in the window through this build's save/restore
// tool (into a temporary folder) next to the tool run alone; the same figures.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/KestraneApp.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/QtKestraneView.h"
#include "app/qt/ReportListView.h"
#include "filters/FilterAnalysis.h"
#include "util/ProcessRunner.h"

using namespace kestrane;

namespace {

struct Analysis {
    const char* name;
    int command;
    bool expert;
    analyses::RunEnd (*run)(analyses::AnalysisContext&);
};

constexpr Analysis kAnalyses[] = {
    {"clients", cmd::kClients, false, analyses::AnalyzeClients},
    {"categories-protocols", cmd::kCategoriesProtocols, true, analyses::AnalyzeCategoriesProtocols},
    {"filters", cmd::kFilters, false, analyses::AnalyzeFilterSets},
};

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Measures the gaps between the ticks of a 1 ms timer on the window's thread.
class LoopWatch {
  public:
    LoopWatch() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestEnded = now;
            }
            m_last = now;
        });
        m_clock.start();
        m_timer.start(1);
    }
    double LongestMs() const { return static_cast<double>(m_longest) / 1e6; }
    // When the longest stall ended, from the start of the watch.
    double LongestEndedMs() const { return static_cast<double>(m_longestEnded) / 1e6; }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    qint64 m_longestEnded = 0;
};

// A click on a column's header of the full list, until the sorted rows are shown.
struct HeaderSort {
    std::string column;
    double shownMs = 0;
    double longestStallMs = 0;
};

HeaderSort SortByHeader(qt::CReportListView& list, int column) {
    HeaderSort sort;
    sort.column = list.model()->headerData(column, Qt::Horizontal).toString().toStdString();
    LoopWatch watch;
    // The watch's first tick, so that a click that holds the window counts.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.restart();
    list.horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    while (list.SortModel().IsSorting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    list.viewport()->repaint();
    sort.shownMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The tick after the last step counts that step.
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sort.longestStallMs = watch.LongestMs();
    return sort;
}

// The window's view with the answers a backup asks for: the installation
// directory of this build's tool and the file to write; its messages are
// noted instead of shown, so that nothing waits for a click.
class BackupView : public qt::CQtKestraneView {
  public:
    BackupView(std::string installDir, std::string file)
        : m_installDir(std::move(installDir)), m_file(std::move(file)) {}
    std::optional<std::string> ReadInstallPath() override { return m_installDir; }
    std::optional<std::string> AskSaveFile(const FileDialogOptions&) override { return m_file; }
    void ShowMessage(const std::string& text) override { lastMessage = text; }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override {
        lastMessage = text + " (" + detail + ")";
    }
    void ShowSuccess(const std::string& text, const std::string&) override { lastMessage = text; }

    std::string lastMessage;

  private:
    std::string m_installDir;
    std::string m_file;
};

// Counts the findings of the run alone without keeping them, so that the
// process's peak memory is the window's.
class CountingSink : public analyses::FindingSink {
  public:
    void Add(analyses::Finding) override { ++count; }
    void Progress(long long, long long) override {}
    std::size_t count = 0;
};

long long FileBytes(const QString& path) { return QFileInfo(path).size(); }

int BenchBackup(const db::ConnectParams& params, bool windowOnly) {
    QTemporaryDir temp;
    const QString install = temp.filePath(QStringLiteral("install"));
    QDir().mkpath(install + QStringLiteral("/bin"));
    QFile::link(QStringLiteral(KX_DALVANE_PATH), install + QStringLiteral("/bin/Dalvane"));
    const QString file = temp.filePath(QStringLiteral("policy.dump"));

    // Alone: the tool started and waited for, as before it ran beside the window.
    double aloneMs = 0;
    if (!windowOnly) {
        QElapsedTimer timer;
        timer.start();
        const util::ProcessOutcome alone = util::RunProcess(
            KX_DALVANE_PATH,
            {"--host", params.host, "--port", params.port, "--dbname", params.database, "--username",
             params.user, "--save", temp.filePath(QStringLiteral("alone.dump")).toStdString()},
            util::ProcessOptions{.captureErrorOutput = true});
        aloneMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!alone.Succeeded()) {
            std::fprintf(stderr, "bench_window: the tool failed: %s\n", alone.errorOutput.c_str());
            return 2;
        }
    }

    BackupView view(install.toStdString(), file.toStdString());
    CKestraneDlg dlg(view, temp.filePath(QStringLiteral("Kestrane.log")).toStdString());
    view.Attach(dlg);
    dlg.OnInitDialog();
    view.Window()->show();
    dlg.AttachConnection(db::Connection::Open(params), ConnectionType::LocalHost, "Connected to LocalHost");

    double windowMs = 0;
    double longestStallMs = 0;
    {
        LoopWatch watch;
        QElapsedTimer timer;
        timer.start();
        view.Window()->CommandAction(cmd::kDatabaseBackup)->trigger();
        windowMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        longestStallMs = watch.LongestMs();
    }
    const std::string outcome = view.lastMessage;
    const long long bytes = FileBytes(file);

    // Cancel pressed halfway through the backup.
    double cancelMs = -1;
    {
        QElapsedTimer timer;
        qint64 pressedAt = -1;
        QTimer::singleShot(static_cast<int>(windowMs / 2), [&] {
            pressedAt = timer.nsecsElapsed();
            view.Window()->CancelButton()->click();
        });
        timer.start();
        view.Window()->CommandAction(cmd::kDatabaseBackup)->trigger();
        if (pressedAt >= 0 && view.lastMessage == "Save/Restore vardel database cancelled") {
            cancelMs = static_cast<double>(timer.nsecsElapsed() - pressedAt) / 1e6;
        }
    }
    const bool kept = FileBytes(file) == bytes;

    std::printf("backup of %s: %s, %lld bytes\n", params.database.c_str(), outcome.c_str(), bytes);
    if (!windowOnly) std::printf("  alone            %10.0f ms\n", aloneMs);
    std::printf("  in the window    %10.0f ms", windowMs);
    if (!windowOnly) std::printf("  (%.2fx)", windowMs / aloneMs);
    std::printf("\n");
    std::printf("  longest stall    %10.1f ms  of the window's event loop during the run\n", longestStallMs);
    if (cancelMs >= 0) {
        std::printf("  Cancel to end    %10.1f ms  (the previous backup %s)\n", cancelMs,
                    kept ? "kept its size" : "changed");
    } else {
        std::printf("  Cancel to end         n/a   (the run ended before Cancel: %s)\n",
                    view.lastMessage.c_str());
    }
    std::printf("  peak memory      %10.1f MiB\n", PeakMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does.
    qt::CKestraneApp::ReturnLargeBlocks();
    QApplication application(argc, argv);
    db::ConnectParams params{"localhost", "6432", "", "", "kx_bench_bench", "postgres", ""};
    const Analysis* analysis = &kAnalyses[0];
    bool windowOnly = false;
    bool stay = false;
    bool backup = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--window-only") {
            windowOnly = true;
            continue;
        }
        if (word == "--stay") {
            stay = true;
            continue;
        }
        if (i + 1 < argc && (word == "-h" || word == "-p" || word == "-d")) {
            (word == "-h" ? params.host : word == "-p" ? params.port : params.database) = argv[++i];
            continue;
        }
        if (word == "backup") {
            backup = true;
            continue;
        }
        analysis = nullptr;
        for (const Analysis& known : kAnalyses) {
            if (word == known.name) analysis = &known;
        }
        if (analysis == nullptr) {
            std::fprintf(stderr, "bench_window: unknown analysis %s\n", word.c_str());
            return 2;
        }
    }

    if (backup) return BenchBackup(params, windowOnly);

    // Alone: the analysis function with a sink that counts its findings.
    double aloneMs = 0;
    std::size_t findings = 0;
    if (!windowOnly) {
        db::Connection connection = db::Connection::Open(params);
        if (!connection.Ok()) {
            std::fprintf(stderr, "bench_window: %s\n", connection.ErrorMessage().c_str());
            return 2;
        }
        CountingSink sink;
        analyses::AnalysisContext context(connection, analysis->expert, sink);
        QElapsedTimer timer;
        timer.start();
        analysis->run(context);
        aloneMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        findings = sink.count;
    }

    QTemporaryDir temp;
    qt::CQtKestraneView view;
    CKestraneDlg dlg(view, temp.filePath(QStringLiteral("Kestrane.log")).toStdString());
    view.Attach(dlg);
    dlg.OnInitDialog();
    view.Window()->show();
    dlg.AttachConnection(db::Connection::Open(params), ConnectionType::LocalHost, "Connected to LocalHost");
    if (analysis->expert) dlg.OnCommand(cmd::kExpertMode);

    // The whole run in the window.
    double windowMs = 0;
    double longestStallMs = 0;
    double longestStallEndedMs = 0;
    {
        LoopWatch watch;
        QElapsedTimer timer;
        timer.start();
        view.Window()->CommandAction(analysis->command)->trigger();
        windowMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        longestStallMs = watch.LongestMs();
        longestStallEndedMs = watch.LongestEndedMs();
    }
    const int rows = dlg.ResultList().RowCount();

    // Header clicks on the full list, then its own order again.
    std::vector<HeaderSort> sorts;
    qt::CReportListView& list = *view.Window()->ResultList();
    for (int column = 0; column < list.model()->columnCount(); ++column)
        sorts.push_back(SortByHeader(list, column));
    list.ReturnToListOrder();

    // Cancel pressed halfway through the run.
    double cancelMs = -1;
    {
        QElapsedTimer timer;
        qint64 pressedAt = -1;
        QTimer::singleShot(static_cast<int>(windowMs / 2), [&] {
            pressedAt = timer.nsecsElapsed();
            view.Window()->CancelButton()->click();
        });
        timer.start();
        view.Window()->CommandAction(analysis->command)->trigger();
        if (pressedAt >= 0 && dlg.LastRunEnd() == analyses::RunEnd::Cancelled) {
            cancelMs = static_cast<double>(timer.nsecsElapsed() - pressedAt) / 1e6;
        }
    }

    std::printf("analysis %s on %s: %zu findings, %d rows shown\n", analysis->name, params.database.c_str(),
                findings, rows);
    if (!windowOnly) std::printf("  alone            %10.0f ms\n", aloneMs);
    std::printf("  in the window    %10.0f ms", windowMs);
    if (!windowOnly) std::printf("  (%.2fx)", windowMs / aloneMs);
    std::printf("\n");
    std::printf(
        "  longest stall    %10.1f ms  of the window's event loop during the run (ended at %.0f ms)\n",
        longestStallMs, longestStallEndedMs);
    if (cancelMs >= 0) {
        std::printf("  Cancel to end    %10.1f ms\n", cancelMs);
    } else {
        std::printf("  Cancel to end         n/a   (the run ended before Cancel)\n");
    }
    for (const HeaderSort& sort : sorts) {
        std::printf("  sort by %-8s %10.1f ms  until shown, longest stall %.1f ms\n", sort.column.c_str(),
                    sort.shownMs, sort.longestStallMs);
    }
    std::printf("  peak memory      %10.1f MiB\n", PeakMiB());
    if (!stay) return 0;
    std::fflush(stdout);
    return QApplication::exec();
}
