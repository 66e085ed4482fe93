#include <cstdio>
#include <cstring>

#include "app/qt/KestraneApp.h"
#include "db/Connection.h"
#include "services/BuildInfo.h"

int main(int argc, char** argv) {
    // Answered before the application object exists, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kestrane %s\n", kestrane::kVersion);
        return 0;
    }
    kestrane::db::SetProgramName("kestrane");
    kestrane::qt::CKestraneApp app;
    return app.Run(argc, argv);
}
