// Shared pieces of the widget tests: a temporary directory, the main window
// run through the Qt view with its log in that directory, and the prompt seam
// installed so that no message box or dialog waits for a person.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/KestraneDlg.h"
#include "app/qt/KestraneWindow.h"
#include "app/qt/Prompts.h"
#include "app/qt/QtKestraneView.h"
#include "db/Connection.h"

namespace kestrane::qt::testing {

// Installs a prompt seam for the lifetime of the object.
class SeamScope {
  public:
    SeamScope() { CPrompts::InstallSeam(&seam); }
    ~SeamScope() { CPrompts::InstallSeam(nullptr); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;
    CPrompts::Seam seam;
};

// The port of the test cluster (scripts/pgcluster.sh): $KESTRANE_TEST_PGPORT, else 6432.
inline std::string ClusterPort() {
    const char* port = std::getenv("KESTRANE_TEST_PGPORT");
    return port != nullptr && *port != '\0' ? port : "6432";
}

// The main window after its set-up, shown on the offscreen screen.
class WindowHarness {
  public:
    WindowHarness() {
        dlg = std::make_unique<CKestraneDlg>(view, LogPath().toStdString());
        // Connect reaches the test cluster, wherever it listens.
        dlg->GetSession().SetServerPort(ClusterPort());
        view.Attach(*dlg);
        dlg->OnInitDialog();
        Window()->show();
        (void)QTest::qWaitForWindowExposed(Window());
    }
    // The widgets go before the window logic whose lists they show.
    ~WindowHarness() {
        view.Detach();
        dlg.reset();
    }
    QString LogPath() const { return temp.filePath(QStringLiteral("Kestrane.log")); }
    CKestraneWindow* Window() const { return view.Window(); }
    // What a menu does as it opens.
    static void OpenMenu(QMenu* menu) { emit menu->aboutToShow(); }

    QTemporaryDir temp;
    SeamScope prompts;
    CQtKestraneView view;
    std::unique_ptr<CKestraneDlg> dlg;
};

// The test cluster (scripts/pgcluster.sh): role postgres logs in without a password.
inline db::Connection ConnectToCluster() {
    return db::Connection::Open(
        db::ConnectParams{"localhost", ClusterPort(), "", "", "postgres", "postgres", ""});
}

}  // namespace kestrane::qt::testing
