#include "app/qt/ReportListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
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

CReportListView::CReportListView(CReportList& list, QWidget* parent)
    : QTableView(parent), m_model(list), m_sortModel(m_model) {
    setModel(&m_sortModel);
    setItemDelegate(new CRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are chosen whole: Tab and Shift+Tab go on to the next control.
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Every row has the same height, so long lists need no per-row measuring.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(qMax(18, fontMetrics().height() + 4));
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // The header flips its sort indicator on every click on a section: a new
    // section sorts ascending, the same section again reverses.
    header->setSectionsClickable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &CReportListView::ApplySort);
    connect(&m_sortModel, &CReportSortModel::SortingChanged, this, [this](bool sorting) {
        if (sorting) {
            viewport()->setCursor(Qt::BusyCursor);
        } else {
            viewport()->unsetCursor();
        }
    });
    connect(&m_model, &CReportListModel::ColumnsChanged, this, [this] {
        ReturnToListOrder();
        ApplyColumnWidths();
    });
    // Rows arriving may hold longer short values (a 7-digit ID after 3-digit ones).
    connect(&m_sortModel, &QAbstractItemModel::rowsInserted, this, &CReportListView::FitShortColumns);
    ApplyColumnWidths();
}

int CReportListView::ClientWidth() const { return width() - 2 * frameWidth(); }

void CReportListView::ApplyColumnWidths() {
    const auto& columns = m_model.List().Columns();
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        horizontalHeader()->resizeSection(column, qMax(0, columns[column].width));
    }
    FitShortColumns();
}

void CReportListView::FitShortColumns() {
    // A short value: up to 12 digits wide (a status, an ID, a count, a date);
    // longer texts (names, paths, comments) keep the width they were given.
    const int shortLimit = fontMetrics().horizontalAdvance(QStringLiteral("000000000000"));
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        int needed = header->sectionSizeHint(column);
        // The cells of the rows on the screen (and a few more), as the view draws them.
        const int content = QTableView::sizeHintForColumn(column);
        const int iconRoom = column == 0 ? iconSize().width() + 4 : 0;
        if (content <= shortLimit + iconRoom) needed = qMax(needed, content);
        if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    }
}

void CReportListView::ApplySort(int column, Qt::SortOrder order) {
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    // A negative column shows the rows in the source model's order, the list's own.
    m_sortModel.sort(column, order);
}

void CReportListView::SetSortingAllowed(bool allowed) { horizontalHeader()->setSectionsClickable(allowed); }

void CReportListView::ReturnToListOrder() {
    QHeaderView* header = horizontalHeader();
    if (header->sortIndicatorSection() >= 0 || m_sortModel.SortColumn() >= 0) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        ApplySort(-1, Qt::AscendingOrder);
    }
}

std::vector<int> CReportListView::SelectedListRows() {
    m_model.FlushPendingRows();
    std::vector<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) {
        rows.push_back(m_model.ListRow(m_sortModel.mapToSource(index).row()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CReportListView::SelectListRows(const std::vector<int>& rows) {
    m_model.FlushPendingRows();
    // Every row announced, a row of the model is the row of the list.
    const int count = m_model.rowCount();
    QItemSelection selection;
    QModelIndex first;
    for (const int row : rows) {
        if (row < 0 || row >= count || m_model.ListRow(row) != row) continue;
        const QModelIndex index = m_sortModel.mapFromSource(m_model.index(row, 0));
        selection.select(index, index);
        if (!first.isValid()) first = index;
    }
    if (!first.isValid()) return;
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

std::vector<int> CReportListView::ShownListRows() {
    m_model.FlushPendingRows();
    const int count = m_sortModel.rowCount();
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        rows.push_back(m_model.ListRow(m_sortModel.mapToSource(m_sortModel.index(row, 0)).row()));
    }
    return rows;
}

}  // namespace kestrane::qt

namespace kestrane::qt {

void CReportListView::SetEmptyHint(const QString& hint) {
    if (hint == m_emptyHint) return;
    m_emptyHint = hint;
    viewport()->update();
}

void CReportListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (m_emptyHint.isEmpty() || model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     m_emptyHint);
}

bool CReportListView::GoToErrorRow(bool forward) {
    m_model.FlushPendingRows();
    const int count = m_sortModel.rowCount();
    if (count == 0) return false;
    const int current = currentIndex().isValid() ? currentIndex().row() : (forward ? -1 : count);
    const int step = forward ? 1 : -1;
    for (int row = current + step; row >= 0 && row < count; row += step) {
        const QModelIndex index = m_sortModel.index(row, 0);
        if (m_model.CellText(m_sortModel.mapToSource(index).row(), 0) != kErrorStatus) continue;
        selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
        return true;
    }
    return false;
}

void CReportListView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (currentIndex().isValid() || !selectionModel()->selectedRows().isEmpty()) emit RowsOpened();
        // A dialog around the list still sees Enter (its default button).
        event->ignore();
        return;
    }
    const bool menu = event->key() == Qt::Key_Menu ||
                      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menu && contextMenuPolicy() == Qt::CustomContextMenu) {
        // The menu opens over the current row, or at the list's top left corner.
        const QRect row = visualRect(currentIndex());
        const QPoint at = row.isValid() ? QPoint(viewport()->width() / 4, row.center().y()) : QPoint(8, 8);
        emit customContextMenuRequested(at);
        event->accept();
        return;
    }
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next control too, as in an editor.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex CReportListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // A row is chosen whole, so Home and End go to the first and the last row
    // (a table would go to the first and the last cell of the row).
    if (cursorAction == MoveHome || cursorAction == MoveEnd) {
        const int rows = model()->rowCount();
        if (rows == 0) return {};
        const int column = qMax(0, currentIndex().column());
        return model()->index(cursorAction == MoveHome ? 0 : rows - 1, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

}  // namespace kestrane::qt
