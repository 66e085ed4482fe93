/*
 * Shows the explanation of the selected result row under the list and copies it, or its query, to
 * the clipboard. SplitBelow puts list and pane in one splitter and reports each selection change
 * to the main dialog's logic. The pane fetches nothing itself: it displays what is handed to Show,
 * which also keeps the query for its copy button.
 */
#include "app/qt/ExplanationPane.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/KestraneDlg.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "services/Texts.h"

namespace kestrane::qt {

CExplanationPane::CExplanationPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(ToQ(texts::kExplanationLabel), this));
    header->addStretch();
    m_copy = new QPushButton(ToQ(texts::kCopyButton), this);
    m_copyQuery = new QPushButton(ToQ(texts::kCopyQueryButton), this);
    m_hide = new QPushButton(ToQ(texts::kHideButton), this);
    for (QPushButton* button : {m_copy, m_copyQuery, m_hide}) {
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    layout->addLayout(header);
    m_text = new QPlainTextEdit(this);
    m_text->setAccessibleName(ToQ(texts::kNameExplanation));
    m_text->setReadOnly(true);
    // The keyboard reaches the text, selects in it and leaves it with Tab.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setTabChangesFocus(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(m_text);

    connect(m_copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_text->toPlainText()); });
    // The query is copied from the member that Show fills, not cut out of the displayed text.
    connect(m_copyQuery, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_query); });
    // Starts empty with both copy buttons disabled. It has to come last, as Show uses the controls
    // made above.
    Show({});
}

// The splitter becomes the parent of the list and the pane and deletes them with itself. The
// dialog logic is captured by reference and must outlive the pane.
QWidget* CExplanationPane::SplitBelow(CReportListView* list, CKestraneDlg& dlg, QWidget* parent) {
    auto* splitter = new QSplitter(Qt::Vertical, parent);
    splitter->setChildrenCollapsible(true);
    list->setParent(splitter);
    splitter->addWidget(list);
    auto* pane = new CExplanationPane(splitter);
    splitter->addWidget(pane);
    // The list keeps most of the height, and all that the window grows by.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    // Overrides the general setting for the list alone, so only the pane can be collapsed. The
    // index exists only once the list has been added.
    splitter->setCollapsible(0, false);
    // Bound to the selection model the list has now; a model set on the list later would bring a
    // new one, without this connection.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, pane,
            [&dlg] { dlg.OnResultSelectionChanged(); });
    connect(pane->HideButton(), &QPushButton::clicked, splitter, [splitter] {
        // Gives the pane's height to the list: sizes of 300 and 100 become 400 and 0. The pane is
        // collapsed rather than hidden, so the splitter handle stays and can drag it open again.
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total, 0});
    });
    return splitter;
}

void CExplanationPane::Show(const ExplanationShown& shown) {
    m_text->setPlainText(ToPaneText(shown.text));
    m_query = ToQ(shown.query);
    m_copy->setEnabled(!shown.text.empty());
    m_copyQuery->setEnabled(!shown.query.empty());
}

}  // namespace kestrane::qt
