// kestrane-cli: the headless front end. It runs the main window's logic
// through a view that prints.
#include "cli/CliMain.h"

int main(int argc, char** argv) { return kestrane::cli::CliMain(argc, argv); }
