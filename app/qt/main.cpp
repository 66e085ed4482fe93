#include "app/qt/KestraneApp.h"

int main(int argc, char** argv) {
    kestrane::qt::CKestraneApp app;
    return app.Run(argc, argv);
}
