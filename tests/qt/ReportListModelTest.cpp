// The table model over CReportList and the sort proxy over it, checked by
// QAbstractItemModelTester while rows go to the top in batches, the shown rows
// are sorted and the list is reset.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

#include "app/qt/ReportListModel.h"
#include "app/qt/ReportSortModel.h"
#include "app/qt/StatusIcons.h"
#include "services/ReportList.h"

using namespace kestrane;
using namespace kestrane::qt;

namespace {

void AddRow(CReportList& list, const std::string& status, const std::string& name) {
    const int icon = list.AddIcon(status == "Error" ? IconId::Error : IconId::Globe);
    list.InsertTop({{status, name}, icon});
}

QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) texts.append(model.index(row, column).data().toString());
    return texts;
}

}  // namespace

class ReportListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void rowsAddedAtTheTopAreAnnouncedInOneBatch() {
        CReportList list;
        CReportListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.AddColumn("Status", 50);
        list.AddColumn("Name", 100);
        AddRow(list, "Ok", "a");
        AddRow(list, "Error", "b");
        model.FlushPendingRows();
        QCOMPARE(Column(model, 1), (QStringList{"b", "a"}));

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const QPersistentModelIndex a = model.index(1, 1);
        for (int i = 0; i < 1000; ++i) AddRow(list, "Ok", "n" + std::to_string(i));
        // Not yet announced: the model still shows what it showed.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(Column(model, 1), (QStringList{"b", "a"}));
        QCOMPARE(model.ListRow(0), 1000);

        QCoreApplication::processEvents();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 999);
        QCOMPARE(model.rowCount(), 1002);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("n999"));
        QCOMPARE(model.index(999, 1).data().toString(), QStringLiteral("n0"));
        QCOMPARE(a.row(), 1001);
        QCOMPARE(a.data().toString(), QStringLiteral("a"));
        QCOMPARE(model.ListRow(0), 0);
        QCOMPARE(model.index(1000, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                 IconFor(IconId::Error).cacheKey());
    }

    void sortedRowsMapBackToTheListWhileRowsArrive() {
        CReportList list;
        CReportListModel model(list);
        CReportSortModel sorted(model);
        QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.AddColumn("Status", 50);
        list.AddColumn("Name", 100);
        for (const std::string name : {"n10", "n9", "n100", "n9"})
            AddRow(list, name == "n9" ? "Error" : "Ok", name);
        model.FlushPendingRows();
        // Unsorted, the proxy shows the list's own order.
        QCOMPARE(Column(sorted, 1), (QStringList{"n9", "n100", "n9", "n10"}));

        sorted.sort(1, Qt::AscendingOrder);
        QCOMPARE(Column(sorted, 1), (QStringList{"n9", "n9", "n10", "n100"}));
        // Equal cells keep the list's order: list rows 0 and 2 hold "n9".
        QCOMPARE(model.ListRow(sorted.mapToSource(sorted.index(0, 0)).row()), 0);
        QCOMPARE(model.ListRow(sorted.mapToSource(sorted.index(1, 0)).row()), 2);
        // Descending reverses all of it, equal cells included.
        sorted.sort(1, Qt::DescendingOrder);
        QCOMPARE(Column(sorted, 1), (QStringList{"n100", "n10", "n9", "n9"}));
        QCOMPARE(model.ListRow(sorted.mapToSource(sorted.index(2, 0)).row()), 2);
        QCOMPARE(model.ListRow(sorted.mapToSource(sorted.index(3, 0)).row()), 0);

        // Rows that arrive while sorted take their sorted places.
        AddRow(list, "Ok", "n50");
        model.FlushPendingRows();
        QCOMPARE(Column(sorted, 1), (QStringList{"n100", "n50", "n10", "n9", "n9"}));
        // Equal statuses in the list's order, not in the order shown before.
        sorted.sort(0, Qt::AscendingOrder);
        QCOMPARE(Column(sorted, 0), (QStringList{"Error", "Error", "Ok", "Ok", "Ok"}));
        QCOMPARE(Column(sorted, 1), (QStringList{"n9", "n9", "n50", "n100", "n10"}));

        // Back to the list's own order; a reset keeps the proxy consistent.
        sorted.sort(-1);
        QCOMPARE(Column(sorted, 1), (QStringList{"n50", "n9", "n100", "n9", "n10"}));
        list.DeleteAllRows();
        QCOMPARE(sorted.rowCount(), 0);
    }

    void aLongListIsSortedBesideTheWindow() {
        CReportList list;
        CReportListModel model(list);
        CReportSortModel sorted(model);
        QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy sorting(&sorted, &CReportSortModel::SortingChanged);
        list.AddColumn("Status", 50);
        list.AddColumn("Number", 100);
        // Too long to sort at once: row i holds i, every seventh is an error.
        const int count = CReportSortModel::kRowsSortedAtOnce * 3;
        for (int i = 0; i < count; ++i) AddRow(list, i % 7 == 0 ? "Error" : "Ok", std::to_string(i));
        model.FlushPendingRows();
        const auto numberAt = [&](int shownRow) { return sorted.index(shownRow, 1).data().toInt(); };
        QCOMPARE(numberAt(0), count - 1);

        // The selected row keeps its selection wherever the sort puts it.
        QItemSelectionModel selection(&sorted);
        selection.select(sorted.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sorted.sort(1, Qt::AscendingOrder);
        // Until the sort is done the rows keep their order.
        QVERIFY(sorted.IsSorting());
        QCOMPARE(sorted.SortColumn(), 1);
        QCOMPARE(numberAt(0), count - 1);
        QTRY_VERIFY(!sorted.IsSorting());
        QCOMPARE(sorting.size(), 2);
        for (const int shown : {0, 1, count / 2, count - 1}) QCOMPARE(numberAt(shown), shown);
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(selection.selectedRows()[0].row(), count - 1);
        QCOMPARE(model.ListRow(sorted.mapToSource(sorted.index(count - 1, 0)).row()), 0);
        QCOMPARE(sorted.mapFromSource(model.index(0, 1)).row(), count - 1);

        // The same column the other way round needs no sort.
        sorted.sort(1, Qt::DescendingOrder);
        QVERIFY(!sorted.IsSorting());
        QCOMPARE(numberAt(0), count - 1);
        QCOMPARE(selection.selectedRows()[0].row(), 0);

        // A row added while a sort runs: the sort stops before the list
        // changes, starts again with the row, and shows it in its place.
        sorted.sort(0, Qt::AscendingOrder);
        QVERIFY(sorted.IsSorting());
        AddRow(list, "Error", std::to_string(count));
        QVERIFY(!sorted.IsSorting());
        model.FlushPendingRows();
        QVERIFY(sorted.IsSorting());
        QTRY_VERIFY(!sorted.IsSorting());
        QCOMPARE(sorted.rowCount(), count + 1);
        // Errors first, each status in the list's order (the newest first).
        QCOMPARE(numberAt(0), count);
        QCOMPARE(sorted.index(0, 0).data().toString(), QStringLiteral("Error"));
        const int errors = (count - 1) / 7 + 2;
        QCOMPARE(sorted.index(errors - 1, 0).data().toString(), QStringLiteral("Error"));
        QCOMPARE(numberAt(errors - 1), 0);
        QCOMPARE(sorted.index(errors, 0).data().toString(), QStringLiteral("Ok"));
        QCOMPARE(numberAt(errors), count - 1);

        // A reset while a sort runs: the sort ends and nothing it found is shown.
        sorted.sort(1, Qt::AscendingOrder);
        QVERIFY(sorted.IsSorting());
        list.DeleteAllRows();
        QVERIFY(!sorted.IsSorting());
        QCOMPARE(sorted.SortColumn(), -1);
        QTest::qWait(100);
        QCOMPARE(sorted.rowCount(), 0);
    }

    void resetsRedrawColumnsAndRows() {
        CReportList list;
        CReportListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy columnsChanged(&model, &CReportListModel::ColumnsChanged);
        list.AddColumn("Status", 50);
        list.AddColumn("Name", 100);
        for (int i = 0; i < 5; ++i) AddRow(list, "Ok", std::to_string(i));
        model.FlushPendingRows();
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));

        // Rows still waiting for their announcement when the list is reset.
        AddRow(list, "Ok", "late");
        list.DeleteAllRows();
        list.DeleteAllColumns();
        list.RemoveAllIcons();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 0);

        list.AddColumn("Status", 40);
        list.AddColumn("Table", 60);
        list.AddColumn("Column", 60);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Column"));
        QVERIFY(columnsChanged.size() >= 6);
        AddRow(list, "Error", "x");
        QCoreApplication::processEvents();
        QCOMPARE(Column(model, 0), QStringList{QStringLiteral("Error")});
        // A cell the row does not have reads empty.
        QCOMPARE(model.index(0, 2).data().toString(), QString());
        // A row whose icon is not in the icon list shows the globe.
        list.RemoveAllIcons();
        QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                 IconFor(IconId::Globe).cacheKey());
        // A row of a list without icons (the role list) has none.
        list.InsertTop({{"1166", "/Roles/1166"}, -1});
        model.FlushPendingRows();
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    }
};

QTEST_MAIN(ReportListModelTest)
#include "ReportListModelTest.moc"
