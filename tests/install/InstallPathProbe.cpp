// install_path_probe: prints the InstallPath that the window's Database backup
// and Database restore read (the machine-wide Vantorix setting), exactly as
// the window reads it; exit status 1 and nothing printed when none is set.
// install_test.sh checks what kestrane-setup writes with it.
#include <cstdio>

#include "app/qt/QtKestraneView.h"

int main() {
    kestrane::qt::CQtKestraneView view;
    const auto path = view.ReadInstallPath();
    if (!path) return 1;
    std::printf("%s\n", path->c_str());
    return 0;
}
