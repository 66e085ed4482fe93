// A report-style list over a CReportList: full-row selection of several rows,
// grid lines, header sections the user may drag and widen (a double-click on a
// section border fits the column to its content), the status icon and text in
// column 0, column widths as the list's columns give them. A click on a column
// header sorts the shown rows by that column, a second click reverses them;
// every reset of the list returns to the list's own order. While a long list
// is sorted beside the window, the list shows a busy cursor.
// On the keyboard, Tab leaves the list, Home and End go to the first and the
// last row, Enter opens the current row as a double-click does, and Shift+F10
// (or the menu key) asks for the context menu of the current row.
#pragma once

#include <QString>
#include <QTableView>
#include <vector>

#include "app/qt/ReportListModel.h"
#include "app/qt/ReportSortModel.h"
#include "services/ReportList.h"

namespace kestrane::qt {

class CReportListView : public QTableView {
    Q_OBJECT

  public:
    explicit CReportListView(CReportList& list, QWidget* parent = nullptr);

    CReportListModel& Model() { return m_model; }
    CReportSortModel& SortModel() { return m_sortModel; }
    // Width in pixels of the client area: the list less its frame.
    int ClientWidth() const;
    // Selected rows of the list as it stands, counted from the top, in list order.
    std::vector<int> SelectedListRows();
    // Selects rows of the list as it stands (counted from the top), the
    // first of them current and scrolled into view.
    void SelectListRows(const std::vector<int>& rows);
    // Every row of the list as it stands, in the order shown (sorted or not).
    std::vector<int> ShownListRows();
    // Header clicks sort only while allowed (not while a run fills the list).
    void SetSortingAllowed(bool allowed);
    // Shows the list's own order again.
    void ReturnToListOrder();
    // The column the shown rows are sorted by (or being sorted by, while a
    // long list is sorted beside the window), -1 for the list's own order.
    int SortColumn() const { return m_sortModel.SortColumn(); }
    // What the list says in its middle while it has no rows; empty says nothing.
    void SetEmptyHint(const QString& hint);
    QString EmptyHint() const { return m_emptyHint; }
    // Selects the next (or previous) row shown whose status is "Error",
    // counted from the current row, and scrolls it into view; false when there is none.
    bool GoToErrorRow(bool forward);

  signals:
    // Enter was pressed on the list: what a double-click does, for the keyboard.
    void RowsOpened();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

  private:
    void ApplyColumnWidths();
    // Widens each column to show its title, and a column whose shown cells are
    // all short (a status, an ID, a number) to show them in full; a column is
    // never narrowed, so widths the user dragged stay.
    void FitShortColumns();
    void ApplySort(int column, Qt::SortOrder order);

    CReportListModel m_model;
    CReportSortModel m_sortModel;
    QString m_emptyHint;
};

}  // namespace kestrane::qt
