#include "app/qt/ReportSortModel.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <utility>

#include "app/qt/ReportListModel.h"

namespace kestrane::qt {
namespace {

// Column 0 is the status column of the result list and the filter list (the
// role list has IDs there, which "Error" first does not disturb).
bool IsStatusColumn(int column) { return column == 0; }

}  // namespace

CReportSortModel::CReportSortModel(CReportListModel& source, QObject* parent)
    : QAbstractProxyModel(parent), m_source(source), m_shownRows(source.rowCount()) {
    setSourceModel(&source);
    connect(&source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { SourceRowsInserted(first, last); });
    connect(&source, &QAbstractItemModel::modelAboutToBeReset, this, &CReportSortModel::SourceAboutToBeReset);
    connect(&source, &QAbstractItemModel::modelReset, this, &CReportSortModel::SourceReset);
}

CReportSortModel::~CReportSortModel() { m_job.Stop(); }

QModelIndex CReportSortModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    return createIndex(row, column);
}

QModelIndex CReportSortModel::parent(const QModelIndex&) const { return {}; }

int CReportSortModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shownRows; }

int CReportSortModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_source.columnCount();
}

QVariant CReportSortModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return m_source.headerData(section, orientation, role);
}

std::size_t CReportSortModel::AscendingAt(int shownRow) const {
    const auto row = static_cast<std::size_t>(shownRow);
    return m_order == Qt::AscendingOrder ? row : m_ascending.size() - 1 - row;
}

QModelIndex CReportSortModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || proxyIndex.model() != this) return {};
    // Rows the source has added at its top and this model not yet: the rows
    // shown moved down in the source.
    if (m_column < 0)
        return m_source.index(proxyIndex.row() + m_source.rowCount() - m_shownRows, proxyIndex.column());
    return m_source.index(static_cast<int>(m_ascending[AscendingAt(proxyIndex.row())]), proxyIndex.column());
}

QModelIndex CReportSortModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) return {};
    if (m_column < 0)
        return index(sourceIndex.row() - (m_source.rowCount() - m_shownRows), sourceIndex.column());
    if (m_positionStale) {
        m_position = PositionsOf(m_ascending);
        m_positionStale = false;
    }
    const auto row = static_cast<std::size_t>(sourceIndex.row());
    if (row >= m_position.size()) return {};
    // Reading a place back is the same arithmetic as reading a row.
    return index(static_cast<int>(AscendingAt(static_cast<int>(m_position[row]))), sourceIndex.column());
}

void CReportSortModel::sort(int column, Qt::SortOrder order) {
    // While a sort runs beside the window, it is of the column last asked for.
    const bool alreadySorting = m_sorting && column == m_askedColumn;
    m_askedColumn = column < 0 ? -1 : column;
    m_askedOrder = order;
    if (column < 0 || column == m_column) {
        // The list's order, or the column shown again: no sort needed.
        StopSort();
        if (column != m_column || order != m_order) Show(m_askedColumn, order, nullptr);
        return;
    }
    if (alreadySorting) return;  // its order is taken when it is shown
    StartSort();
}

void CReportSortModel::StartSort() {
    StopSort();
    const auto count = static_cast<std::size_t>(m_source.rowCount());
    const int column = m_askedColumn;
    if (count <= static_cast<std::size_t>(kRowsSortedAtOnce)) {
        const std::atomic<bool> never{false};
        SortedRows sorted;
        (void)SortRows(count, m_source.ColumnCells(column), IsStatusColumn(column), never, sorted.ascending);
        sorted.position = PositionsOf(sorted.ascending);
        Show(column, m_askedOrder, &sorted);
        return;
    }
    SetSorting(true);
    const std::uint64_t generation = m_generation;
    m_job.Start(count, m_source.ColumnCells(column), IsStatusColumn(column),
                [this, generation](SortedRows sorted) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, sorted = std::move(sorted)]() mutable {
                            Received(generation, std::move(sorted));
                        },
                        Qt::QueuedConnection);
                });
}

void CReportSortModel::StopSort() {
    m_job.Stop();
    // A result already on its way is dropped.
    ++m_generation;
    SetSorting(false);
}

void CReportSortModel::SetSorting(bool sorting) {
    if (m_sorting == sorting) return;
    m_sorting = sorting;
    // The sort reads the list: while it runs, it stops before the list
    // changes, and starts again once the new rows are announced. Otherwise
    // adding a row costs no call here.
    if (sorting) {
        m_growthWatch =
            connect(&m_source, &CReportListModel::ListAboutToGrow, this, &CReportSortModel::StopSort);
    } else {
        disconnect(m_growthWatch);
    }
    emit SortingChanged(sorting);
}

void CReportSortModel::Received(std::uint64_t generation, SortedRows sorted) {
    if (generation != m_generation || !m_sorting) return;
    // Rows always stop a sort before they are added; should they not have, sort them all again.
    if (sorted.ascending.size() != static_cast<std::size_t>(m_shownRows)) {
        StartSort();
        return;
    }
    SetSorting(false);
    Show(m_askedColumn, m_askedOrder, &sorted);
}

void CReportSortModel::Show(int column, Qt::SortOrder order, SortedRows* sorted) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sources;
    sources.reserve(before.size());
    for (const QModelIndex& index : before) sources.append(mapToSource(index));
    if (column < 0) {
        std::vector<std::uint32_t>().swap(m_ascending);
        std::vector<std::uint32_t>().swap(m_position);
    } else if (sorted != nullptr) {
        m_ascending = std::move(sorted->ascending);
        m_position = std::move(sorted->position);
    }
    m_positionStale = false;
    m_column = column;
    m_order = order;
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& source : sources) after.append(mapFromSource(source));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::size_t CReportSortModel::InsertionPlace(std::uint32_t sourceRow) const {
    const bool status = IsStatusColumn(m_column);
    const std::string_view cell = m_source.CellText(static_cast<int>(sourceRow), m_column);
    const auto before = [&](std::uint32_t shown, std::uint32_t inserted) {
        const int order = CompareForSort(m_source.CellText(static_cast<int>(shown), m_column), cell, status);
        return order != 0 ? order < 0 : shown < inserted;
    };
    return static_cast<std::size_t>(
        std::lower_bound(m_ascending.begin(), m_ascending.end(), sourceRow, before) - m_ascending.begin());
}

void CReportSortModel::SourceRowsInserted(int first, int last) {
    // The rows are announced once the source has them all: what is told
    // about them (a selection that changes) may read the list.
    if (m_column < 0) {
        beginInsertRows({}, first, last);
        m_shownRows += last - first + 1;
        endInsertRows();
    } else {
        // The rows shown so far moved down in the source by the rows added
        // above them; each added row then takes its sorted place.
        const auto added = static_cast<std::uint32_t>(last - first + 1);
        for (std::uint32_t& row : m_ascending) {
            if (row >= static_cast<std::uint32_t>(first)) row += added;
        }
        m_positionStale = true;
        for (int row = first; row <= last; ++row) {
            const std::size_t place = InsertionPlace(static_cast<std::uint32_t>(row));
            const int shown =
                static_cast<int>(m_order == Qt::AscendingOrder ? place : m_ascending.size() - place);
            beginInsertRows({}, shown, shown);
            m_ascending.insert(m_ascending.begin() + static_cast<std::ptrdiff_t>(place),
                               static_cast<std::uint32_t>(row));
            ++m_shownRows;
            endInsertRows();
        }
    }
    // A sort stopped for the new rows starts again with them.
    if (m_askedColumn >= 0 && m_askedColumn != m_column && !m_sorting) StartSort();
}

void CReportSortModel::SourceAboutToBeReset() {
    StopSort();
    beginResetModel();
}

void CReportSortModel::SourceReset() {
    // A reset list is shown in its own order.
    m_column = -1;
    m_askedColumn = -1;
    std::vector<std::uint32_t>().swap(m_ascending);
    std::vector<std::uint32_t>().swap(m_position);
    m_positionStale = false;
    m_shownRows = m_source.rowCount();
    endResetModel();
}

}  // namespace kestrane::qt
