// The find bar above the result list, driven by the keys a person presses:
// Ctrl+F opens it, typing selects the first match, F3 and Shift+F3 step
// through the matches as the list shows them (sorted too), a text that
// matches nothing says so and leaves the selection, and Escape closes it.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "QtFixture.h"
#include "app/qt/FindBar.h"
#include "app/qt/ReportListView.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// The list shows, top to bottom: 4711 "Sales East", 12 "Archive", 1200
// "sales 12", 120 "Marketing", 471 "Presales".
void FillList(CKestraneDlg& dlg) {
    dlg.ResetResultList();
    dlg.SetResultColumns({{"Status", 1, 4}, {"ObjectID", 1, 4}, {"Type", 1, 4}, {"Name", 1, 4}});
    dlg.AddResultRow("Ok", {"471", "Directory", "Presales"});
    dlg.AddResultRow("Ok", {"120", "Directory", "Marketing"});
    dlg.AddResultRow("Error", {"1200", "Directory", "sales 12"});
    dlg.AddResultRow("Ok", {"12", "Type", "Archive"});
    dlg.AddResultRow("Error", {"4711", "Directory", "Sales East"});
    QCoreApplication::processEvents();
}

QString CurrentId(CReportListView* list) {
    return list->currentIndex().isValid() ? list->currentIndex().siblingAtColumn(1).data().toString()
                                          : QString();
}

}  // namespace

class FindBarTest : public QObject {
    Q_OBJECT

  private slots:
    void typingAndF3StepThroughTheMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("typed");    // the row selected as the text is typed
        QTest::addColumn<QStringList>("forward");  // then F3, F3, F3
        QTest::addColumn<QStringList>("back");     // then Shift+F3, Shift+F3
        // An ID matches only its own row; "12" is in a name too.
        QTest::newRow("exact ID") << "4711" << QStringList{"4711"} << QStringList{"4711", "4711", "4711"}
                                  << QStringList{"4711", "4711"};
        QTest::newRow("ID or name") << "12" << QStringList{"1200"} << QStringList{"12", "1200", "12"}
                                    << QStringList{"1200", "12"};
        // Names by substring, letters in either case; the text narrows as it is
        // typed and the selection follows from the current row.
        QTest::newRow("name substring") << "sales" << QStringList{"4711", "4711", "4711", "4711", "4711"}
                                        << QStringList{"1200", "471", "4711"} << QStringList{"471", "1200"};
    }

    void typingAndF3StepThroughTheMatches() {
        QFETCH(QString, text);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, forward);
        QFETCH(QStringList, back);
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        FillList(*h.dlg);
        CReportListView* list = w->ResultList();
        CFindBar* bar = w->FindBar();
        list->setFocus();
        QVERIFY(!bar->isVisible());
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->TextEdit()->hasFocus());
        QStringList seen;
        for (const QChar c : text) {
            QTest::keyClicks(bar->TextEdit(), QString(c));
            seen.append(CurrentId(list));
        }
        QCOMPARE(seen.mid(seen.size() - typed.size()), typed);
        QVERIFY(bar->MessageLabel()->text().isEmpty());
        seen.clear();
        for (int i = 0; i < forward.size(); ++i) {
            QTest::keyClick(bar->TextEdit(), Qt::Key_F3);
            seen.append(CurrentId(list));
        }
        QCOMPARE(seen, forward);
        seen.clear();
        for (int i = 0; i < back.size(); ++i) {
            QTest::keyClick(bar->TextEdit(), Qt::Key_F3, Qt::ShiftModifier);
            seen.append(CurrentId(list));
        }
        QCOMPARE(seen, back);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    }

    // A text that matches nothing says so and leaves the selected row; the
    // next text that matches clears the message. Escape closes the bar and
    // gives the list the focus; Ctrl+F opens it again with its text selected.
    void noMatchKeepsTheSelectionAndEscapeCloses() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        FillList(*h.dlg);
        CReportListView* list = w->ResultList();
        CFindBar* bar = w->FindBar();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(bar->TextEdit(), QStringLiteral("Market"));
        QCOMPARE(CurrentId(list), QStringLiteral("120"));
        QTest::keyClicks(bar->TextEdit(), QStringLiteral("x"));
        QCOMPARE(bar->MessageLabel()->text(), QStringLiteral("No match"));
        QCOMPARE(CurrentId(list), QStringLiteral("120"));
        QTest::keyClick(bar->TextEdit(), Qt::Key_F3);
        QCOMPARE(CurrentId(list), QStringLiteral("120"));
        // An ID is matched whole: the start of one is no match.
        bar->TextEdit()->setText(QStringLiteral("471"));
        QCOMPARE(CurrentId(list), QStringLiteral("471"));
        QVERIFY(bar->MessageLabel()->text().isEmpty());
        bar->TextEdit()->setText(QStringLiteral("47"));
        QCOMPARE(bar->MessageLabel()->text(), QStringLiteral("No match"));

        QTest::keyClick(bar->TextEdit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->TextEdit()->selectedText(), QStringLiteral("47"));
    }

    // Sorted by name, F3 follows the rows as they are shown, not the list's order.
    void f3FollowsTheSortedOrder() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        FillList(*h.dlg);
        CReportListView* list = w->ResultList();
        list->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
        QTRY_VERIFY(!list->SortModel().IsSorting());
        QCOMPARE(list->SortColumn(), 3);
        CFindBar* bar = w->FindBar();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(bar->TextEdit(), QStringLiteral("ales"));
        // By name: Archive, Marketing, Presales, sales 12, Sales East.
        QCOMPARE(CurrentId(list), QStringLiteral("471"));
        QTest::keyClick(bar->TextEdit(), Qt::Key_F3);
        QCOMPARE(CurrentId(list), QStringLiteral("1200"));
        QTest::keyClick(bar->TextEdit(), Qt::Key_F3);
        QCOMPARE(CurrentId(list), QStringLiteral("4711"));
        QTest::keyClick(bar->TextEdit(), Qt::Key_F3);
        QCOMPARE(CurrentId(list), QStringLiteral("471"));
    }

    // A long list is searched in slices beside the window's other events:
    // the match at its far end is found all the same, a new text replaces the
    // search under way, and a text that matches nothing ends with "No match".
    void aLongListIsSearchedToItsEnd() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        h.dlg->SetResultColumns({{"Status", 1, 4}, {"ObjectID", 1, 4}, {"Name", 1, 4}});
        constexpr int kRows = 60000;
        // Added bottom up: the list shows ObjectID 60000 on top and 1, "far end", at the bottom.
        for (int id = 1; id <= kRows; ++id)
            h.dlg->AddResultRow("Ok", {std::to_string(id), id == 1 ? "far end" : "member"});
        QCoreApplication::processEvents();
        CReportListView* list = w->ResultList();
        CFindBar* bar = w->FindBar();
        bar->Open();
        bar->TextEdit()->setText(QStringLiteral("1"));
        QTRY_VERIFY(!bar->IsSearching());
        QCOMPARE(CurrentId(list), QStringLiteral("1"));
        QCOMPARE(list->currentIndex().row(), kRows - 1);
        // From the bottom, forward goes round to the top.
        bar->TextEdit()->setText(QStringLiteral("member"));
        QTRY_VERIFY(!bar->IsSearching());
        QCOMPARE(CurrentId(list), QStringLiteral("60000"));
        bar->FindNext(false);
        QTRY_VERIFY(!bar->IsSearching());
        QCOMPARE(CurrentId(list), QStringLiteral("2"));
        // A search through every row, replaced at once by one for a row near the top.
        list->setCurrentIndex({});
        bar->TextEdit()->setText(QStringLiteral("zz"));
        bar->TextEdit()->setText(QStringLiteral("59999"));
        QTRY_VERIFY(!bar->IsSearching());
        QCOMPARE(CurrentId(list), QStringLiteral("59999"));
        bar->TextEdit()->setText(QStringLiteral("no such member"));
        QTRY_VERIFY(!bar->IsSearching());
        QCOMPARE(bar->MessageLabel()->text(), QStringLiteral("No match"));
        QCOMPARE(CurrentId(list), QStringLiteral("59999"));
    }
};

QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
