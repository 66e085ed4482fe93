// Runs an analysis in the Qt main window on a generated policy database and
// prints what a user feels of it, next to the same analysis run without a
// window:
//   - the run's total time in the window and alone (the window's share),
//   - the longest time the window's event loop went without taking an event
//     while the run was in progress (a timer asks every millisecond), and how
//     much of it the window's thread ran and how much it waited for a core,
//   - the time from Cancel to the run's end, Cancel pressed mid-run (or at
//     the moments --cancel-at gives),
//   - after the run, a click on each column's header: the time until the
//     sorted rows are shown and the longest stall meanwhile,
//   - the find bar on the full list, in its own order and sorted by name:
//     each step typed (the bottom row's ObjectID and its name, key by key,
//     and a text no row matches) and F3 pressed ten times; the longest time
//     until a step's search ended and the longest stall of the event loop,
//   - the peak memory of the process.
// Asserts nothing. Run with QT_QPA_PLATFORM=offscreen where there is no display:
//   bench_window [-h HOST] [-p PORT] [-d DATABASE] [--window-only]
//   [--cancel-at F[,F...]] [clients|categories-protocols|filters|backup]
// --window-only leaves out the run without a window (to look at the window sooner);
// --stay leaves the window open after the figures, connected, for a person to use.
// --cancel-at presses Cancel in one run per fraction of the whole run's time
// (0.5, halfway, unless given; analyses only).
// "backup" is Database backup in the window through this build's save/restore
// tool (into a temporary folder) next to the tool run alone; the same figures.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/FindBar.h"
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

// Measures the gaps between the ticks of a 1 ms timer on the window's thread,
// and for each gap what the thread did meanwhile: how long it ran (its own CPU
// time) and how long it was ready to run but waited for a core (the
// scheduler's run-queue delay, where the system reports it). What is left of a
// gap the thread spent blocked or asleep. A stall the thread ran through is
// work on the window's thread; one it spent waiting is the machine's load.
class LoopWatch {
  public:
    // What the window's thread did during one gap between two ticks.
    struct Gap {
        double ms = 0;
        double ranMs = 0;
        // Negative where the system does not report it.
        double waitedMs = -1;
    };

    LoopWatch() {
        // This thread's own scheduler figures, read again at every tick.
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 ran = ThreadCpuNs();
            const qint64 waited = RunQueueNs();
            if (m_last >= 0) {
                Gap gap;
                gap.ms = static_cast<double>(now - m_last) / 1e6;
                gap.ranMs = static_cast<double>(ran - m_lastRan) / 1e6;
                if (waited >= 0 && m_lastWaited >= 0)
                    gap.waitedMs = static_cast<double>(waited - m_lastWaited) / 1e6;
                if (gap.ms > m_longest.ms) {
                    m_longest = gap;
                    m_longestEnded = now;
                }
                if (gap.ms > kLongMs) {
                    ++m_long;
                    m_longTotal.ms += gap.ms;
                    m_longTotal.ranMs += gap.ranMs;
                    // Unknown once unknown for one of them.
                    m_longTotal.waitedMs = gap.waitedMs >= 0 && m_longTotal.waitedMs >= 0
                                               ? m_longTotal.waitedMs + gap.waitedMs
                                               : -1;
                }
            }
            m_last = now;
            m_lastRan = ran;
            m_lastWaited = waited;
        });
        m_clock.start();
        m_timer.start(1);
    }
    ~LoopWatch() {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    // What the watch saw so far.
    struct Figures {
        Gap longest;
        // When the longest stall ended, from the start of the watch.
        double longestEndedMs = 0;
        // The stalls longer than kLongMs: how many, and their sums.
        int longCount = 0;
        Gap longTotal;
    };
    Figures Seen() const {
        return {m_longest, static_cast<double>(m_longestEnded) / 1e6, m_long, m_longTotal};
    }
    static constexpr double kLongMs = 50;

  private:
    static qint64 ThreadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    // The second figure of the thread's schedstat: nanoseconds spent ready on
    // a run queue; -1 without it.
    qint64 RunQueueNs() const {
        if (m_schedstat < 0) return -1;
        char text[128];
        const ssize_t got = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (got <= 0) return -1;
        text[got] = '\0';
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2) return -1;
        return static_cast<qint64>(waiting);
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat = -1;
    qint64 m_last = -1;
    qint64 m_lastRan = 0;
    qint64 m_lastWaited = -1;
    Gap m_longest;
    qint64 m_longestEnded = 0;
    int m_long = 0;
    Gap m_longTotal{0, 0, 0};
};

// "of which the window's thread ran 12.0 ms, waited for a core 150.3 ms and
// was blocked 2.1 ms".
void PrintGapShare(const LoopWatch::Gap& gap) {
    std::printf("of which the window's thread ran %.1f ms", gap.ranMs);
    if (gap.waitedMs < 0) return;
    // The clocks are read one after the other: a few microseconds' difference.
    const double blocked = std::max(0.0, gap.ms - gap.ranMs - gap.waitedMs);
    std::printf(", waited for a core %.1f ms and was blocked %.1f ms", gap.waitedMs, blocked);
}

// The longest stall of a watch and what the window's thread did in it, and
// the stalls over LoopWatch::kLongMs taken together.
void PrintStalls(const LoopWatch::Figures& seen, bool sayWhen) {
    std::printf("  longest stall    %10.1f ms  of the window's event loop during the run", seen.longest.ms);
    if (sayWhen) std::printf(" (ended at %.0f ms)", seen.longestEndedMs);
    std::printf("\n                                 ");
    PrintGapShare(seen.longest);
    std::printf("\n");
    if (seen.longCount > 0) {
        std::printf("  stalls over %.0f ms %5d        together %.1f ms, ", LoopWatch::kLongMs, seen.longCount,
                    seen.longTotal.ms);
        PrintGapShare(seen.longTotal);
        std::printf("\n");
    }
}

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
    sort.longestStallMs = watch.Seen().longest.ms;
    return sort;
}

// The find bar on the full list: one text typed key by key, or F3 pressed.
// A step lasts until its search has ended (a long one runs in slices
// beside the window's other events); the stall is the event loop's.
struct FindSteps {
    std::string what;
    int steps = 0;
    int found = 0;
    double longestStepMs = 0;
    double totalMs = 0;
    double longestStallMs = 0;
};

// Types `text` into the find bar key by key (each key one step, its search
// waited for), or, with `presses` > 0, presses F3 that many times after
// typing it at once.
FindSteps Find(qt::CKestraneWindow& window, std::string what, const QString& text, int presses) {
    FindSteps steps;
    steps.what = std::move(what);
    qt::CFindBar& bar = *window.FindBar();
    bar.Open();
    bar.TextEdit()->clear();
    window.ResultList()->setCurrentIndex({});
    if (presses > 0) {
        bar.TextEdit()->setText(text);
        while (bar.IsSearching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    bool found = false;
    const QMetaObject::Connection noted =
        QObject::connect(&bar, &qt::CFindBar::Finished, [&found](bool matched) { found = matched; });
    LoopWatch watch;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int count = presses > 0 ? presses : static_cast<int>(text.size());
    for (int step = 0; step < count; ++step) {
        timer.restart();
        found = false;
        if (presses > 0) {
            bar.FindNext(true);
        } else {
            bar.TextEdit()->setText(text.left(step + 1));
        }
        while (bar.IsSearching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.ResultList()->viewport()->repaint();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        steps.longestStepMs = std::max(steps.longestStepMs, ms);
        steps.totalMs += ms;
        ++steps.steps;
        if (found) ++steps.found;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    steps.longestStallMs = watch.Seen().longest.ms;
    QObject::disconnect(noted);
    bar.Close();
    return steps;
}

// The find bar's worst cases on the list as shown: the bottom row's ID and
// name (the last rows to be reached), a text that matches nothing (every
// row read), and F3 through a name's common part.
void FindInList(qt::CKestraneWindow& window, const std::string& order, std::vector<FindSteps>& all) {
    qt::CReportListView& list = *window.ResultList();
    const int bottom = list.model()->rowCount() - 1;
    if (bottom < 0) return;
    int idColumn = -1;
    int nameColumn = -1;
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        const QString title = list.model()->headerData(column, Qt::Horizontal).toString();
        if (title == QStringLiteral("ObjectID")) idColumn = column;
        if (title == QStringLiteral("Name")) nameColumn = column;
    }
    if (idColumn >= 0) {
        const QString id = list.model()->index(bottom, idColumn).data().toString();
        all.push_back(Find(window, order + ", bottom row's ID typed", id, 0));
    }
    if (nameColumn >= 0) {
        const QString name = list.model()->index(bottom, nameColumn).data().toString();
        all.push_back(Find(window, order + ", bottom row's name typed", name, 0));
        all.push_back(Find(window, order + ", F3 on its first 3 letters", name.left(3), 10));
    }
    all.push_back(Find(window, order + ", no match typed", QStringLiteral("zz-none"), 0));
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
    LoopWatch::Figures stalls;
    {
        LoopWatch watch;
        QElapsedTimer timer;
        timer.start();
        view.Window()->CommandAction(cmd::kDatabaseBackup)->trigger();
        windowMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        stalls = watch.Seen();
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
    PrintStalls(stalls, false);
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
    // When Cancel is pressed, each in a run of its own: halfway unless told.
    std::vector<double> cancelAt{0.5};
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
        if (word == "--cancel-at" && i + 1 < argc) {
            cancelAt.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                char* end = nullptr;
                const double fraction = std::strtod(item.c_str(), &end);
                if (end == item.c_str() || *end != '\0' || fraction < 0 || fraction > 1) {
                    std::fprintf(stderr, "bench_window: --cancel-at takes fractions from 0 to 1: %s\n",
                                 item.c_str());
                    return 2;
                }
                cancelAt.push_back(fraction);
            }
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
    LoopWatch::Figures stalls;
    {
        LoopWatch watch;
        QElapsedTimer timer;
        timer.start();
        view.Window()->CommandAction(analysis->command)->trigger();
        windowMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        stalls = watch.Seen();
    }
    const int rows = dlg.ResultList().RowCount();

    // Header clicks on the full list, then its own order again.
    std::vector<HeaderSort> sorts;
    qt::CReportListView& list = *view.Window()->ResultList();
    for (int column = 0; column < list.model()->columnCount(); ++column)
        sorts.push_back(SortByHeader(list, column));
    list.ReturnToListOrder();

    // The find bar in the list's own order, then sorted by name.
    std::vector<FindSteps> finds;
    FindInList(*view.Window(), "own order", finds);
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        if (list.model()->headerData(column, Qt::Horizontal).toString() != QStringLiteral("Name")) continue;
        SortByHeader(list, column);
        FindInList(*view.Window(), "by name", finds);
        list.ReturnToListOrder();
    }

    // Cancel pressed at each chosen moment of a run of its own, as a fraction
    // of the whole run's time; the time from the press to the run's end.
    struct CancelRun {
        double fraction;
        double pressedMs = -1;
        double toEndMs = -1;
    };
    std::vector<CancelRun> cancels;
    for (const double fraction : cancelAt) {
        CancelRun& run = cancels.emplace_back(CancelRun{fraction});
        QElapsedTimer timer;
        qint64 pressedAt = -1;
        // A timer of this run's own: one that has not fired when the run
        // ends must not press Cancel in the next one.
        QTimer press;
        press.setSingleShot(true);
        press.setTimerType(Qt::PreciseTimer);
        QObject::connect(&press, &QTimer::timeout, [&] {
            pressedAt = timer.nsecsElapsed();
            view.Window()->CancelButton()->click();
        });
        press.start(static_cast<int>(windowMs * fraction));
        timer.start();
        view.Window()->CommandAction(analysis->command)->trigger();
        if (pressedAt >= 0 && dlg.LastRunEnd() == analyses::RunEnd::Cancelled) {
            run.pressedMs = static_cast<double>(pressedAt) / 1e6;
            run.toEndMs = static_cast<double>(timer.nsecsElapsed() - pressedAt) / 1e6;
        }
    }

    std::printf("analysis %s on %s: %zu findings, %d rows shown\n", analysis->name, params.database.c_str(),
                findings, rows);
    if (!windowOnly) std::printf("  alone            %10.0f ms\n", aloneMs);
    std::printf("  in the window    %10.0f ms", windowMs);
    if (!windowOnly) std::printf("  (%.2fx)", windowMs / aloneMs);
    std::printf("\n");
    PrintStalls(stalls, true);
    for (const CancelRun& run : cancels) {
        if (run.toEndMs >= 0) {
            std::printf("  Cancel to end    %10.1f ms  (pressed at %.0f%% of the run, %.0f ms)\n",
                        run.toEndMs, run.fraction * 100, run.pressedMs);
        } else {
            std::printf("  Cancel to end         n/a   (at %.0f%% the run ended before Cancel)\n",
                        run.fraction * 100);
        }
    }
    for (const HeaderSort& sort : sorts) {
        std::printf("  sort by %-8s %10.1f ms  until shown, longest stall %.1f ms\n", sort.column.c_str(),
                    sort.shownMs, sort.longestStallMs);
    }
    for (const FindSteps& find : finds) {
        std::printf(
            "  find: %-40s %2d steps (%d found), longest until answered %.1f ms, all %.1f ms, longest stall "
            "%.1f ms\n",
            find.what.c_str(), find.steps, find.found, find.longestStepMs, find.totalMs, find.longestStallMs);
    }
    std::printf("  peak memory      %10.1f MiB\n", PeakMiB());
    if (!stay) return 0;
    std::fflush(stdout);
    return QApplication::exec();
}
