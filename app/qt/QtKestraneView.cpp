/*
 * Carries out what the core asks of its user interface, turning its strings into Qt's and passing
 * the calls on to the main window, to CPrompts or to a dialog. Texts drawn before Attach wait in
 * the m_pending members and are handed over once the window exists; queries made without a window
 * get an empty or neutral answer. Dialogs are run around a logic object that the caller owns and
 * reads afterwards. WaitBeside keeps the window alive during a run by polling in a nested event
 * loop, which CRunWaker can wake early.
 */
#include "app/qt/QtKestraneView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "app/CatProFilterDlg.h"
#include "app/ConnectIDDlg.h"
#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/RepairPreviewDlg.h"
#include "app/qt/AboutDialog.h"
#include "app/qt/CatProFilterDialog.h"
#include "app/qt/ConnectDialog.h"
#include "app/qt/DelegatedRoleDialog.h"
#include "app/qt/ExplanationPane.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/ObjectIdDialog.h"
#include "app/qt/Prompts.h"
#include "app/qt/QtText.h"
#include "app/qt/RepairPreviewDialog.h"
#include "app/qt/ReportListView.h"

namespace kestrane::qt {

CQtKestraneView::CQtKestraneView() = default;

// The override cursor belongs to the application, not to this view, so wait cursors still set are
// taken back here.
CQtKestraneView::~CQtKestraneView() {
    while (m_waitCursorDepth > 0) SetWaitCursor(false);
}

void CQtKestraneView::Attach(CKestraneDlg& dlg) {
    m_window = std::make_unique<CKestraneWindow>(dlg);
    // What the core drew before the window existed.
    m_window->SetStatusTexts(m_pendingPanes);
    m_window->ShowPanes(m_pendingScript, m_pendingLog);
    m_window->SetListCounts(m_pendingCounts);
}

// From here on the tests of m_window take their path without a window, so late calls from the core
// do not reach a destroyed one.
void CQtKestraneView::Detach() {
    m_help.reset();
    m_window.reset();
}

// A prompt raised from inside a modal dialog gets that dialog as its parent and so appears above
// it. Without one it is the main window, or null before Attach.
QWidget* CQtKestraneView::PromptParent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return m_window.get();
}

void CQtKestraneView::SetStatusPanes(const std::array<std::string, 4>& panes) {
    if (m_window) {
        m_window->SetStatusTexts(panes);
    } else {
        m_pendingPanes = panes;
    }
}

void CQtKestraneView::PushPanes(const std::string& script, const std::string& log) {
    if (m_window) {
        m_window->ShowPanes(script, log);
    } else {
        m_pendingScript = script;
        m_pendingLog = log;
    }
}

void CQtKestraneView::PushLogPane(const std::string& log) {
    if (m_window) {
        m_window->ShowLog(log);
    } else {
        m_pendingLog = log;
    }
}

// With a window this includes what the user typed into the pane; before Attach it is the script
// last pushed.
std::string CQtKestraneView::PullScriptPane() {
    return m_window ? m_window->ScriptPaneText() : m_pendingScript;
}

int CQtKestraneView::ResultListClientWidth() { return m_window ? m_window->ResultList()->ClientWidth() : 0; }

std::vector<int> CQtKestraneView::SelectedResultRows() {
    return m_window ? m_window->ResultList()->SelectedListRows() : std::vector<int>{};
}

void CQtKestraneView::SelectResultRows(const std::vector<int>& rows) {
    if (m_window) m_window->ResultList()->SelectListRows(rows);
}

std::vector<int> CQtKestraneView::ShownResultRows() {
    return m_window ? m_window->ResultList()->ShownListRows() : std::vector<int>{};
}

void CQtKestraneView::ShowListCounts(const std::string& text) {
    if (m_window) {
        m_window->SetListCounts(text);
    } else {
        m_pendingCounts = text;
    }
}

void CQtKestraneView::ShowExplanation(const ExplanationShown& shown) {
    // The pane lives in the window's splitter under the list.
    if (!m_window) return;
    // The pane is looked up by type among the window's children, and nothing is drawn if there is
    // none.
    if (auto* pane = m_window->findChild<CExplanationPane*>()) pane->Show(shown);
}

void CQtKestraneView::ShowMessage(const std::string& text) { CPrompts::Warning(PromptParent(), ToQ(text)); }

void CQtKestraneView::ShowMessageWithDetail(const std::string& text, const std::string& detail) {
    CPrompts::Warning(PromptParent(), ToQ(text), ToQ(detail));
}

void CQtKestraneView::ShowSuccess(const std::string& text, const std::string& detail) {
    CPrompts::Information(PromptParent(), ToQ(text), ToQ(detail));
}

void CQtKestraneView::ShowServerFailure(const std::string& text, const std::string& serverMessage) {
    CPrompts::Warning(PromptParent(), ToQ(text), ToQ(serverMessage));
}

bool CQtKestraneView::AskYesNo(const std::string& text) {
    return CPrompts::Question(PromptParent(), ToQ(text));
}

bool CQtKestraneView::AskYesNoDefaultNo(const std::string& text) {
    return CPrompts::Question(PromptParent(), ToQ(text), CPrompts::kDefaultNo);
}

std::optional<std::string> CQtKestraneView::AskSaveFile(const FileDialogOptions& options) {
    const auto path = CPrompts::SaveFile(PromptParent(), options);
    if (!path) return std::nullopt;
    return FromQ(*path);
}

// Returns the text as typed, outer spaces included; trimming serves only to tell whether it is
// blank. Cancel gives nullopt.
std::optional<std::string> CQtKestraneView::AskText(const std::string& caption, const std::string& label) {
    QInputDialog dialog(PromptParent());
    dialog.setWindowTitle(ToQ(caption));
    dialog.setLabelText(ToQ(label));
    dialog.setInputMode(QInputDialog::TextInput);
    // OK takes a text only: while the edit is blank, OK is disabled and Enter does nothing.
    (void)dialog.sizeHint();  // makes the dialog's controls
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    const auto followText = [buttons](const QString& text) {
        if (buttons == nullptr) return;
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setEnabled(!text.trimmed().isEmpty());
    };
    QObject::connect(&dialog, &QInputDialog::textValueChanged, &dialog, followText);
    // The signal reports changes only, so the state of OK for the initial text is set by hand.
    followText(dialog.textValue());
    if (CPrompts::Exec(dialog) != QDialog::Accepted) return std::nullopt;
    const QString text = dialog.textValue();
    // A dialog can be accepted without its OK button, for instance by a seam's onDialog, so blank
    // text is refused here too.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return FromQ(text);
}

std::optional<std::string> CQtKestraneView::AskOpenFile(const FileDialogOptions& options) {
    const auto path = CPrompts::OpenFile(PromptParent(), options);
    if (!path) return std::nullopt;
    return FromQ(*path);
}

// Qt keeps override cursors on a stack, and the depth counts those pushed here. After two calls
// with true, one with false still leaves the wait cursor. A call with false at depth 0 is ignored,
// so that a cursor set elsewhere is not popped.
void CQtKestraneView::SetWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_waitCursorDepth;
    } else if (m_waitCursorDepth > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitCursorDepth;
    }
}

void CRunWaker::Wake() {
    // Wakes that arrive while one is still queued are merged into it, so a busy run cannot flood
    // the event queue.
    if (m_pending.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a Wake during the handlers queues another round and
            // what it announces is not missed.
            m_pending.store(false);
            emit Woken();
        },
        Qt::QueuedConnection);
}

void CQtKestraneView::WakeWaiter() { m_waker.Wake(); }

// Returns once poll has returned true, at once if the first call does. Other events are handled
// meanwhile, so the core can be called again before this returns.
void CQtKestraneView::WaitBeside(const std::function<bool()>& poll) {
    if (poll()) return;
    // The window goes on painting and taking input; the core's rules keep
    // every command that could start a run or change the database disabled.
    // A run that wakes the window (findings, progress, its end) is polled as
    // its wake arrives, but no sooner than kGapMs after the last poll, so that
    // a fast run's rows arrive in batches; a run that does not wake it (the
    // save/restore tool) is polled every kPollMs, a woken one at least every
    // kWokenPollMs for the rest.
    constexpr int kPollMs = 30;
    constexpr int kGapMs = 25;
    constexpr int kWokenPollMs = 250;
    QEventLoop loop;
    QTimer timer;
    QTimer gap;
    gap.setSingleShot(true);
    QElapsedTimer sinceLastPoll;
    // The clock starts before the poll, so the gap runs from the start of one poll to the next and
    // includes the time the poll takes.
    const auto check = [&] {
        sinceLastPoll.start();
        if (poll()) loop.quit();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, check);
    QObject::connect(&gap, &QTimer::timeout, &loop, check);
    // The first wake slows the regular timer from 30 to 250 ms. A wake 40 ms after the last poll
    // polls at once; one after 10 ms starts the gap timer for the remaining 15, and further wakes
    // in that time add nothing. Before the first timed poll the clock is not valid, and the full
    // gap counts as passed. With the loop as context, the connection ends with it, before m_waker
    // could call into dead locals.
    QObject::connect(&m_waker, &CRunWaker::Woken, &loop, [&] {
        if (timer.interval() != kWokenPollMs) timer.start(kWokenPollMs);
        const qint64 since = sinceLastPoll.isValid() ? sinceLastPoll.elapsed() : kGapMs;
        if (since >= kGapMs) {
            gap.stop();
            check();
        } else if (!gap.isActive()) {
            gap.start(static_cast<int>(kGapMs - since));
        }
    });
    timer.start(kPollMs);
    loop.exec();
}

void CQtKestraneView::ShowProgress(bool running, const std::string&, long long done, long long total) {
    if (m_window) m_window->ShowProgress(running, done, total);
}

// The logic is restarted and initialised before the first Redraw, so the window opens with the
// current state and not that of an earlier showing. It must not count as ended by then, because
// Forward drops events of an ended logic.
void CQtKestraneView::RunConnectDialog(CConnectIDDlg& dialog) {
    CQtConnectDialog window(dialog, PromptParent());
    dialog.Restart();
    dialog.OnInitDialog();
    window.Redraw();
    CPrompts::Exec(window);
    // If the window went away without ending the logic, the logic is closed here, so the caller
    // does not find it half open.
    if (!dialog.Ended()) dialog.OnClose();
}

void CQtKestraneView::RunObjectIDDialog(CObjectIDDlg& dialog) {
    CQtObjectIdDialog window(dialog, PromptParent());
    dialog.Restart();
    dialog.OnInitDialog();
    window.Redraw();
    CPrompts::Exec(window);
    if (!dialog.Ended()) dialog.OnClose();
}

void CQtKestraneView::RunDelegatedRoleDialog(CDelegatedRoleDlg& dialog) {
    CQtDelegatedRoleDialog window(dialog, PromptParent());
    dialog.Restart();
    // Stands in for the OnInitDialog and Redraw pair of the simpler dialogs, and likewise follows
    // Restart.
    window.InitLogic();
    CPrompts::Exec(window);
    if (!dialog.Ended()) dialog.OnCancel();
    // The buttons depend on whether the repair script is empty, so they are brought up to date
    // when the dialog is gone.
    if (m_window) m_window->UpdateScriptButtons();
}

void CQtKestraneView::RunCatProFilterDialog(CCatProFilterDlg& dialog) {
    CQtCatProFilterDialog window(dialog, PromptParent());
    dialog.Restart();
    window.InitLogic();
    CPrompts::Exec(window);
    if (!dialog.Ended()) dialog.OnCancel();
    if (m_window) m_window->UpdateScriptButtons();
}

void CQtKestraneView::RunRepairPreviewDialog(CRepairPreviewDlg& dialog) {
    CQtRepairPreviewDialog window(dialog, PromptParent());
    CPrompts::Exec(window);
    // A preview that closes without a decision is rolled back.
    if (!dialog.Ended()) dialog.OnRollBack();
}

void CQtKestraneView::ShowAbout() {
    CAboutDialog about(PromptParent());
    CPrompts::Exec(about);
}

void CQtKestraneView::OpenHelp(const std::string& path) {
    const QString file = ToQ(path);
    // Without its file, Help Topic shows nothing, and says nothing.
    if (!QFileInfo::exists(file)) return;
    // Made on first use and kept until Detach, so later topics open in the same window.
    if (!m_help) m_help = std::make_unique<CHelpWindow>();
    m_help->Open(file);
}

void CQtKestraneView::EndMainWindow() {
    // Goes through the window's closeEvent, which puts off closing while a run is in progress, so
    // the window may still be open on return.
    if (m_window) m_window->close();
}

std::optional<std::string> CQtKestraneView::ReadInstallPath() {
    // The machine-wide setting of the Vantorix product.
    const QSettings settings(QSettings::SystemScope, QStringLiteral("Vantorix"));
    // A missing value and an empty one both read as an empty string, and both give nullopt.
    const QString path = settings.value(QStringLiteral("InstallPath")).toString();
    if (path.isEmpty()) return std::nullopt;
    return FromQ(path);
}

}  // namespace kestrane::qt
