// SIGINT, SIGTERM and SIGHUP (Ctrl-C in the terminal, a service manager or a
// session ending, a closed terminal) close the window as Exit does, instead
// of ending the process wherever it is: a run in progress is cancelled first,
// a COMMIT already sent is waited for and logged, and "Kestrane closed" is
// written. The signal handler only writes a byte to a pipe; the event loop
// sees it through a socket notifier and does the rest.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <set>

class QSocketNotifier;
class QWidget;

namespace kestrane::qt {

class CStopSignals : public QObject {
    Q_OBJECT

  public:
    // Catches the signals for `window`; without a pipe they keep their
    // default action.
    explicit CStopSignals(QWidget* window);
    ~CStopSignals() override;
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

  private:
    void Arrived();
    // One step of closing: the innermost modal dialog not yet asked, else
    // the window. Repeated until the window is gone, so a dialog that opens
    // on the way (a message at the end of the run) is closed as well.
    void CloseStep();

    QPointer<QWidget> m_window;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_again;
    // The dialogs already asked to close: one that stays open (it decides
    // for itself) is not asked again and again.
    std::set<const QWidget*> m_asked;
};

}  // namespace kestrane::qt
