#include "app/qt/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>

namespace kestrane::qt {
namespace {

// The pipe from the handler to the event loop: [0] read, [1] write.
int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    // write(2) is safe in a handler; a full pipe already holds a request.
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

CStopSignals::CStopSignals(QWidget* window) : m_window(window) {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CStopSignals::Arrived);
    m_again.setInterval(100);
    connect(&m_again, &QTimer::timeout, this, &CStopSignals::CloseStep);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

CStopSignals::~CStopSignals() {
    if (g_pipe[0] < 0) return;
    // The signals end the process again once nothing is left to close.
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    (void)close(g_pipe[0]);
    (void)close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CStopSignals::Arrived() {
    char bytes[64];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    CloseStep();
    m_again.start();
}

void CStopSignals::CloseStep() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && m_asked.insert(modal).second) {
        // As its Close or Escape would: a preview rolls back, a question
        // gets its safe answer.
        modal->close();
        return;
    }
    // Exit: the window cancels a run in progress and closes when it has ended.
    if (m_window && m_window->isVisible()) m_window->close();
}

}  // namespace kestrane::qt
