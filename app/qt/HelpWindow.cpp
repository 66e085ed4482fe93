/*
 * Shows local HTML pages in a text browser under a small navigation tool bar. The constructor
 * builds and wires the widgets once; the browser holds the page history, moves through it when an
 * action fires, and reports back which directions are open and when the page changed. Open loads a
 * page and brings the window forward.
 */
#include "app/qt/HelpWindow.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Resource.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"
#include "services/Texts.h"

namespace kestrane::qt {

// Without a parent no Qt object deletes this window, so its creator must. Closing only hides it,
// as WA_DeleteOnClose is not set, and a later Open finds the same widgets and history.
CHelpWindow::CHelpWindow() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(ToQ(texts::HelpCaption(kProgramName)));
    setWindowIcon(IconFor(IconId::Application));
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* toolBar = new QToolBar(this);
    m_back = toolBar->addAction(ToQ(texts::kHelpBack));
    m_forward = toolBar->addAction(ToQ(texts::kHelpForward));
    m_home = toolBar->addAction(ToQ(texts::kHelpHome));
    m_back->setShortcut(QKeySequence::Back);
    m_forward->setShortcut(QKeySequence::Forward);
    // Nothing has been visited yet; the browser's availability signals, connected below, drive
    // both from here on.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    m_browser = new QTextBrowser(this);
    // Links within the guide are followed here; a link to the web goes to the
    // desktop's browser, where there is one.
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);

    m_browser->setAccessibleName(ToQ(texts::kNameHelpPage));

    // Close, Escape and Ctrl+W close the window, as any other document window.
    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(ToQ(texts::kCloseButton), QDialogButtonBox::RejectRole);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W),
                                     QKeySequence(QKeySequence::Close)}) {
        if (keys.isEmpty()) continue;
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(m_browser);
    auto* buttonRow = new QVBoxLayout;
    // The outer layout has no margins, so the tool bar and page reach the window's edges; the
    // button row takes the style's margin back.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutBottomMargin);
    buttonRow->setContentsMargins(margin, margin, margin, margin);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_home, &QAction::triggered, m_browser, &QTextBrowser::home);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        // A page without a title leaves the caption as it was.
        if (!title.isEmpty()) setWindowTitle(title);
    });
    // Never larger than the screen's available area.
    QSize size(760, 640);
    // Width and height are bounded separately: 1366 x 600 available gives 760 x 600.
    if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableSize());
    resize(size);
}

void CHelpWindow::Open(const QString& path) {
    m_browser->setSource(QUrl::fromLocalFile(path));
    show();
    // show() does nothing for a window already visible behind others, so it is raised too.
    raise();
    activateWindow();
}

}  // namespace kestrane::qt
