// The window's layout kept in the settings: its place and size, the
// splitters and each analysis's column widths come back in the next window;
// a place that no longer fits the screen is forgotten.
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTest>

#include "QtFixture.h"
#include "analyses/ClientAnalysis.h"
#include "app/ColumnLayout.h"
#include "app/qt/ReportListView.h"
#include "app/qt/WindowLayout.h"
#include "filters/FilterAnalysis.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// Clears the list and sets the analysis's columns without adding rows, since only the widths
// matter here. The events are processed so that a caller can read or change the header's widths
// straight after.
void ShowColumns(CKestraneDlg& dlg, const analyses::AnalysisInfo& info) {
    dlg.ResetResultList();
    dlg.SetResultColumns(ListColumns(info, false), WidthReduction(info));
    QCoreApplication::processEvents();
}

// Takes one width per header column, in column order, so that two lists of widths compare equal
// only if the column counts match too.
QList<int> Widths(CReportListView* list) {
    QList<int> widths;
    for (int column = 0; column < list->horizontalHeader()->count(); ++column)
        widths.append(list->columnWidth(column));
    return widths;
}

}  // namespace

// Each test keeps its settings file in a temporary directory of its own, so no layout passes from
// one test or data row to another.
class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void theNextWindowOpensAsTheLastWasLeft() {
        // Declared outside the inner block because the file must outlive the first window: the
        // second one, built after the first harness is destroyed, reads it.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Kestrane.conf"));
        const QRect place(40, 30, 900, 640);
        QList<int> panes;
        QList<int> clientWidths;
        QList<int> filterWidths;
        {
            WindowHarness h;
            CKestraneWindow* w = h.Window();
            CWindowLayout layout(file);
            w->KeepLayoutIn(&layout);
            w->setGeometry(place);
            QCoreApplication::processEvents();
            panes = {350, 90, 80};
            w->PaneSplitter()->setSizes(panes);
            // QSplitter fits the requested sizes to the height it has, so 350, 90 and 80 may come
            // out different. The sizes read back are what the next window must match.
            panes = w->PaneSplitter()->sizes();
            ShowColumns(*h.dlg, analyses::kFiltersInfo);
            // Read before the client list is widened, so the last check shows that 333 did not
            // spread to the filter list.
            filterWidths = Widths(w->ResultList());
            ShowColumns(*h.dlg, analyses::kClientsInfo);
            // The user widens the Name column.
            w->ResultList()->horizontalHeader()->resizeSection(3, 333);
            clientWidths = Widths(w->ResultList());
            QCOMPARE(clientWidths[3], 333);
            // A refused close makes close() return false and fails the test here.
            QVERIFY(w->close());
        }
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        CWindowLayout layout(file);
        w->KeepLayoutIn(&layout);
        QCoreApplication::processEvents();
        QCOMPARE(w->geometry(), place);
        QCOMPARE(w->PaneSplitter()->sizes(), panes);
        ShowColumns(*h.dlg, analyses::kClientsInfo);
        QCOMPARE(Widths(w->ResultList()), clientWidths);
        // Another analysis's list keeps its own widths.
        ShowColumns(*h.dlg, analyses::kFiltersInfo);
        QCOMPARE(Widths(w->ResultList()), filterWidths);
    }

    // A place kept for a larger screen (or another monitor) is forgotten with
    // the splitters' heights: the window starts at its usual size.
    void aLayoutThatNoLongerFitsIsReset_data() {
        QTest::addColumn<QRect>("place");
        // Each row fails to fit in one way: the first by its size, starting at the origin, the
        // second by its left edge at 2500, with a modest 800 by 600.
        QTest::newRow("larger than the screen") << QRect(0, 0, 3000, 2000);
        QTest::newRow("on a monitor that is gone") << QRect(2500, 0, 800, 600);
    }

    void aLayoutThatNoLongerFitsIsReset() {
        QFETCH(QRect, place);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Kestrane.conf"));
        {
            // The block ends before the window is built, so that the QSettings destructor has
            // written both keys to the file.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("window/place"), place);
            settings.setValue(QStringLiteral("splitters/panes"), QByteArray("kept for the large screen"));
        }
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        // The usual size, taken before the layout is attached, to compare with afterwards.
        const QSize start = w->size();
        CWindowLayout layout(file);
        w->KeepLayoutIn(&layout);
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), start);
        QVERIFY(w->screen()->availableGeometry().contains(w->geometry()));
        // Sync comes before the keys are looked up through a separate QSettings, so the check
        // covers the stored settings and not just the window's size.
        layout.Sync();
        const QSettings settings(file, QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("window/place")));
        QVERIFY(!settings.contains(QStringLiteral("splitters/panes")));
    }
};

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
