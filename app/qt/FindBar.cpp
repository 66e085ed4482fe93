#include "app/qt/FindBar.h"

#include <QAction>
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
    hide();
}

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

void CFindBar::Close() {
    hide();
    m_list.setFocus(Qt::OtherFocusReason);
}

void CFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CFindBar::FindNext(bool forward) { return Find(forward, false); }

bool CFindBar::Find(bool forward, bool fromIncluded) {
    CReportListModel& model = m_list.Model();
    CReportSortModel& shown = m_list.SortModel();
    model.FlushPendingRows();
    const CListFind find(model.List(), FromQ(m_text->text()));
    if (m_text->text().trimmed().isEmpty()) {
        // Nothing to look for is no failure to find it.
        ShowFound(true);
        return false;
    }
    const QModelIndex current = m_list.currentIndex();
    const int row = find.Next(
        current.isValid() ? current.row() : -1, forward, fromIncluded, shown.rowCount(),
        [&](int shownRow) { return model.ListRow(shown.mapToSource(shown.index(shownRow, 0)).row()); });
    ShowFound(row >= 0);
    if (row < 0) return false;
    const QModelIndex found = shown.index(row, 0);
    m_list.selectionModel()->setCurrentIndex(found,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list.scrollTo(found);
    return true;
}

void CFindBar::ShowFound(bool found) { m_message->setText(found ? QString() : ToQ(texts::kFindNoMatch)); }

}  // namespace kestrane::qt
