/*
 * Searches the rows of a report list for a typed text, in the order shown, and selects the first
 * match. Find sets the start row, the direction and the number of rows left, and Continue tests
 * rows in short slices between which the event loop runs. End closes a search that ran to a match
 * or through all rows; Stop breaks one off without a result. Positions are rows of the sort model,
 * so changes in that model while a search waits have to move it or start it again.
 */
#include "app/qt/FindBar.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/ListFind.h"
#include "services/Texts.h"

namespace kestrane::qt {

CFindBar::CFindBar(CReportListView& list, QWidget* parent) : QWidget(parent), m_list(list) {
    setAccessibleName(ToQ(texts::kNameFindBar));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(ToQ(texts::kFindLabel), this);
    m_text = new QLineEdit(this);
    m_text->setPlaceholderText(ToQ(texts::kFindHint));
    m_text->setAccessibleName(ToQ(texts::kNameFindBar));
    m_text->setClearButtonEnabled(true);
    label->setBuddy(m_text);
    m_next = new QToolButton(this);
    m_next->setText(ToQ(texts::kFindNext));
    m_next->setToolTip(QStringLiteral("F3"));
    m_previous = new QToolButton(this);
    m_previous->setText(ToQ(texts::kFindPrevious));
    m_previous->setToolTip(QStringLiteral("Shift+F3"));
    m_message = new QLabel(this);
    m_close = new QToolButton(this);
    m_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_close->setAccessibleName(ToQ(texts::kNameFindClose));
    m_close->setToolTip(ToQ(texts::kNameFindClose));
    m_close->setAutoRaise(true);
    layout->addWidget(label);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_previous);
    layout->addWidget(m_message);
    layout->addWidget(m_close);

    // Each change of the text looks again from the current row, which itself
    // may match; Return goes on to the next match.
    connect(m_text, &QLineEdit::textChanged, this, [this] { Find(true, true); });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { FindNext(true); });
    connect(m_next, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(m_previous, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(m_close, &QToolButton::clicked, this, &CFindBar::Close);

    // The next slice of a long search, in the next pass of the event loop.
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &CFindBar::Continue);
    // Rows added while a search goes on move the rows after them down (the
    // new rows may be left out). A reset or a new order starts it again.
    CReportSortModel& shown = list.SortModel();
    // Waiting at row 10 when rows 4 to 6 come in, the search goes on at row 13, which is the same
    // row as before.
    connect(&shown, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (!IsSearching()) return;
        if (m_nextRow >= first) m_nextRow += last - first + 1;
    });
    // After a reset or a new sort order the old position means nothing, so the search begins anew
    // at the current row with the full count.
    const auto startAgain = [this] {
        if (IsSearching()) Find(m_forward, true);
    };
    connect(&shown, &QAbstractItemModel::modelReset, this, startAgain);
    connect(&shown, &QAbstractItemModel::layoutChanged, this, startAgain);
    hide();
}

// The actions belong to the window, not to the bar, so that their shortcuts work while the bar is
// hidden.
void CFindBar::AddShortcutsTo(QWidget* window) {
    auto* open = new QAction(window);
    open->setShortcut(QKeySequence::Find);
    window->addAction(open);
    connect(open, &QAction::triggered, this, &CFindBar::Open);
    // F3 and Shift+F3 open the bar too, and go on with the text it holds.
    for (const bool forward : {true, false}) {
        auto* step = new QAction(window);
        step->setShortcut(forward ? QKeySequence(Qt::Key_F3) : QKeySequence(Qt::SHIFT | Qt::Key_F3));
        window->addAction(step);
        connect(step, &QAction::triggered, this, [this, forward] {
            if (!isVisible()) show();
            FindNext(forward);
        });
    }
}

void CFindBar::Open() {
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

// Stopping the timer before the search object is dropped matters: a slice that still ran would use
// a null m_find. Finished is not emitted for a search that ends this way.
void CFindBar::Close() {
    Stop();
    m_find.reset();
    hide();
    m_list.setFocus(Qt::OtherFocusReason);
}

void CFindBar::keyPressEvent(QKeyEvent* event) {
    // Escape typed in the text field arrives here because a key that a child doesn't handle is
    // passed on to its parent.
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Defined here, where CListFind is a complete type, which deleting the object held by m_find
// requires.
CFindBar::~CFindBar() = default;

void CFindBar::FindNext(bool forward) { Find(forward, false); }

// With fromIncluded the current row is tested first, otherwise last, after a full round. So Next
// with a single match in the list finds that same row again.
void CFindBar::Find(bool forward, bool fromIncluded) {
    Stop();
    CReportListModel& model = m_list.Model();
    // Flushed after Stop and before the count is read, so that rows added by it belong to the new
    // search and don't shift an old one.
    model.FlushPendingRows();
    if (m_text->text().trimmed().isEmpty()) {
        // Nothing to look for is no failure to find it.
        ShowFound(true);
        return;
    }
    m_find = std::make_unique<CListFind>(model.List(), FromQ(m_text->text()));
    const int count = m_list.SortModel().rowCount();
    const QModelIndex current = m_list.currentIndex();
    int from = current.isValid() ? current.row() : -1;
    // With 5 rows and no current one, forward takes 4 and steps to (4 + 1) % 5 = 0; backward takes
    // 0 and steps to (0 + 4) % 5 = 4. An empty list leaves nothing to test, and Continue reports
    // no match at once.
    if (from < 0 || from >= count) {
        // Before the first row: forward starts at the top, backward at the bottom.
        from = forward ? count - 1 : 0;
        fromIncluded = false;
    }
    m_forward = forward;
    m_left = count;
    m_nextRow = from;
    if (!fromIncluded && count > 0) m_nextRow = forward ? (from + 1) % count : (from + count - 1) % count;
    Continue();
}

void CFindBar::Continue() {
    // About one frame of the window's time per slice.
    constexpr qint64 kSliceNs = 8'000'000;
    // The clock is read once per 1024 rows to keep its cost low, so a slice can run somewhat over
    // its time.
    constexpr int kRowsBetweenClockReads = 1024;
    CReportListModel& model = m_list.Model();
    CReportSortModel& shown = m_list.SortModel();
    const int count = shown.rowCount();
    QElapsedTimer clock;
    clock.start();
    while (m_left > 0) {
        for (int i = 0; i < kRowsBetweenClockReads && m_left > 0; ++i) {
            const int row = m_nextRow;
            // The row shown is mapped through the sort model to the source model and from there to
            // the list's own row, which is what the search object tests.
            if (m_find->Matches(model.ListRow(shown.mapToSource(shown.index(row, 0)).row()))) {
                End(row);
                return;
            }
            // Wraps around at both ends; the count of rows left is what ends the search after one
            // round.
            m_nextRow = m_forward ? (row + 1 == count ? 0 : row + 1) : (row == 0 ? count - 1 : row - 1);
            --m_left;
        }
        if (m_left > 0 && clock.nsecsElapsed() >= kSliceNs) {
            // m_nextRow and m_left keep the place until the timer calls this method again.
            m_slice.start();
            return;
        }
    }
    End(-1);
}

void CFindBar::Stop() {
    m_slice.stop();
    m_left = 0;
}

void CFindBar::End(int shownRow) {
    // The search is over before the selection changes, so whatever reacts to the new selection or
    // to Finished finds none running and may start another.
    Stop();
    m_find.reset();
    ShowFound(shownRow >= 0);
    if (shownRow >= 0) {
        CReportSortModel& shown = m_list.SortModel();
        const QModelIndex found = shown.index(shownRow, 0);
        m_list.selectionModel()->setCurrentIndex(
            found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list.scrollTo(found);
    }
    emit Finished(shownRow >= 0);
}

void CFindBar::ShowFound(bool found) { m_message->setText(found ? QString() : ToQ(texts::kFindNoMatch)); }

}  // namespace kestrane::qt
