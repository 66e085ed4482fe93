// A report-style list over a CReportList: full-row selection of several rows,
// grid lines, header sections the user may drag, the status icon and text in
// column 0, column widths as the list's columns give them.
#pragma once

#include <QTableView>
#include <vector>

#include "app/ReportList.h"
#include "app/qt/ReportListModel.h"

namespace kestrane::qt {

class CReportListView : public QTableView {
    Q_OBJECT

  public:
    explicit CReportListView(CReportList& list, QWidget* parent = nullptr);

    CReportListModel& Model() { return m_model; }
    // Width in pixels of the client area: the list less its frame.
    int ClientWidth() const;
    // Selected rows of the list as it stands, counted from the top, in list order.
    std::vector<int> SelectedListRows();

  private:
    void ApplyColumnWidths();

    CReportListModel m_model;
};

}  // namespace kestrane::qt
