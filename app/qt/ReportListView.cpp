#include "app/qt/ReportListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <algorithm>

namespace kestrane::qt {
namespace {

// Rows are selected whole: no cell of them is drawn with a focus frame.
class CRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

}  // namespace

CReportListView::CReportListView(CReportList& list, QWidget* parent) : QTableView(parent), m_model(list) {
    setModel(&m_model);
    setItemDelegate(new CRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Every row has the same height, so long lists need no per-row measuring.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(qMax(18, fontMetrics().height() + 4));
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    connect(&m_model, &CReportListModel::ColumnsChanged, this, &CReportListView::ApplyColumnWidths);
    ApplyColumnWidths();
}

int CReportListView::ClientWidth() const { return width() - 2 * frameWidth(); }

void CReportListView::ApplyColumnWidths() {
    const auto& columns = m_model.List().Columns();
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        horizontalHeader()->resizeSection(column, qMax(0, columns[column].width));
    }
}

std::vector<int> CReportListView::SelectedListRows() {
    m_model.FlushPendingRows();
    std::vector<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) rows.push_back(m_model.ListRow(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace kestrane::qt
