// kestrane-cli: the headless front end. Its commands call the services and
// print what they return.
#include "cli/CliMain.h"
#include "db/Connection.h"

int main(int argc, char** argv) {
    kestrane::db::SetProgramName("kestrane-cli");
    return kestrane::cli::CliMain(argc, argv);
}
