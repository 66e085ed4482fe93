#include "app/qt/KestraneApp.h"

#include <QApplication>
#include <csignal>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/QtKestraneView.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"
#include "services/BuildInfo.h"

namespace kestrane::qt {

int CKestraneApp::Run(int& argc, char** argv) {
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
