#include "app/qt/KestraneApp.h"

#include <QApplication>
#include <csignal>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/QtKestraneView.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"
#include "app/qt/StopSignals.h"
#include "services/BuildInfo.h"

// glibc (known once a C library header is in).
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrane::qt {

void CKestraneApp::ReturnLargeBlocks() {
#if defined(__GLIBC__)
    // A fixed threshold (the library's default size) turns its raising off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

int CKestraneApp::Run(int& argc, char** argv) {
    ReturnLargeBlocks();
    // A log or script file that reaches its size limit makes the write fail
    // (and the user is told) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    // Lets the desktop match the window with its desktop entry and icon.
    QApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    QApplication::setWindowIcon(IconFor(IconId::Application));

    CQtKestraneView view;
    CKestraneDlg dlg(view);
    dlg.SetProgramPath(FromQ(QApplication::applicationFilePath()));
    view.Attach(dlg);
    // Caught before "Kestrane start up" is logged, so that every run that
    // logs its start logs its end; a signal that comes before the event loop
    // runs is handled as soon as it does.
    const CStopSignals stopSignals(view.Window());
    dlg.OnInitDialog();
    view.Window()->show();
    const int status = QApplication::exec();
    // The window is gone: "Kestrane closed" is the last line of the run. The
    // widgets go before the window logic whose lists they show.
    dlg.OnDestroy();
    view.Detach();
    return status;
}

}  // namespace kestrane::qt
