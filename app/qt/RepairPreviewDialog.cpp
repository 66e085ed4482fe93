/*
 * Builds a modal window once from a CRepairPreviewDlg: a table of findings before and after a
 * change, an optional script, a lock note and two buttons. The window decides nothing itself. Each
 * way out tells m_dialog first (OnCommit, OnRollBack or OnTimeout) and then closes. A one-second
 * timer drives Tick, which works out the time left from a clock started at the end of the
 * constructor.
 */
#include "app/qt/RepairPreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/RepairPreviewDlg.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {
namespace {

// Adds one line of the table: the change, "before" or "after", the cells.
void AddLine(QTableWidget* table, const char* change, const char* when, const analyses::Finding& finding) {
    const int row = table->rowCount();
    table->insertRow(row);
    QStringList cells = {QString::fromUtf8(change), QString::fromUtf8(when), ToQ(finding.status)};
    for (const auto& cell : finding.cells) cells << ToQ(cell);
    // Stops at the shorter of the two: cells beyond the last column are dropped, and a finding
    // with few cells leaves the rest of its line blank.
    for (int c = 0; c < cells.size() && c < table->columnCount(); ++c) {
        table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

}  // namespace

CQtRepairPreviewDialog::CQtRepairPreviewDialog(CRepairPreviewDlg& dialog, QWidget* parent)
    : QDialog(parent), m_dialog(dialog) {
    setWindowTitle(ToQ(texts::kPreviewCaption));
    auto* layout = new QVBoxLayout(this);

    m_counts = new QLabel(ToQ(dialog.CountsText()), this);
    QFont bold = m_counts->font();
    bold.setBold(true);
    m_counts->setFont(bold);
    layout->addWidget(m_counts);

    QStringList titles = {ToQ(texts::kChangeTitle), ToQ(texts::kRunTitle)};
    for (const auto& title : dialog.ColumnTitles()) titles << ToQ(title);
    // Two columns of its own come before those of ColumnTitles, whose first title therefore stands
    // over the status that AddLine puts third.
    m_rows = new QTableWidget(0, static_cast<int>(titles.size()), this);
    m_rows->setHorizontalHeaderLabels(titles);
    m_rows->verticalHeader()->hide();
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const auto& row : dialog.Comparison().rows) {
        const char* change = analyses::RowChangeName(row.change);
        // A row with both sides gives two adjacent lines, before above after; a row with one side
        // gives a single line.
        if (row.before) AddLine(m_rows, change, texts::kRunBefore, *row.before);
        if (row.after) AddLine(m_rows, change, texts::kRunAfter, *row.after);
    }
    m_rows->resizeColumnsToContents();
    m_rows->setAccessibleName(ToQ(texts::kNamePreviewRows));
    layout->addWidget(m_rows, 1);

    if (!dialog.NewScript().empty()) {
        layout->addWidget(new QLabel(ToQ(texts::kNextScriptLabel), this));
        auto* script = new QPlainTextEdit(ToPaneText(dialog.NewScript()), this);
        script->setReadOnly(true);
        script->setAccessibleName(ToQ(texts::kNameNextScript));
        script->setLineWrapMode(QPlainTextEdit::NoWrap);
        script->setMaximumHeight(script->fontMetrics().height() * 6);
        layout->addWidget(script);
    }

    auto* note = new QLabel(QString::fromUtf8(CRepairPreviewDlg::kLockNote), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_countdown = new QLabel(ToQ(CRepairPreviewDlg::CountdownText(dialog.TimeLimit())), this);
    layout->addWidget(m_countdown);

    auto* buttons = new QDialogButtonBox(this);
    m_commit = buttons->addButton(ToQ(texts::kCommitButton), QDialogButtonBox::AcceptRole);
    m_rollBack = buttons->addButton(ToQ(texts::kRollBackButton), QDialogButtonBox::RejectRole);
    // In a QDialog a focused auto-default button takes Enter. With this off, Enter rolls back even
    // while the focus is on Commit.
    m_commit->setAutoDefault(false);
    m_rollBack->setDefault(true);
    m_rollBack->setFocus();
    connect(m_commit, &QPushButton::clicked, this, [this] {
        m_dialog.OnCommit();
        accept();
    });
    connect(m_rollBack, &QPushButton::clicked, this, &CQtRepairPreviewDialog::reject);
    layout->addWidget(buttons);
    // Never larger than the screen's available area.
    QSize size(900, 500);
    // An available area of 800 by 460 cuts 900 by 500 down to 800 by 460; without a screen the
    // full size stands.
    if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableSize());
    resize(size.expandedTo(minimumSizeHint()).boundedTo(size));

    m_shown.start();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CQtRepairPreviewDialog::Tick);
    m_timer->start();
}

void CQtRepairPreviewDialog::Tick() {
    // Measured time, not a count of ticks, so late ticks do not stretch the limit: with a limit of
    // 60 s, 2999 ms elapsed count as 2 s and leave 58.
    const auto left = m_dialog.TimeLimit() - std::chrono::seconds(m_shown.elapsed() / 1000);
    m_countdown->setText(ToQ(CRepairPreviewDlg::CountdownText(left)));
    if (left.count() <= 0) {
        m_timer->stop();
        m_dialog.OnTimeout();
        // Calls the base class directly, because the override would report OnRollBack on top of
        // OnTimeout.
        QDialog::reject();
    }
}

void CQtRepairPreviewDialog::reject() {
    m_dialog.OnRollBack();
    QDialog::reject();
}

}  // namespace kestrane::qt
