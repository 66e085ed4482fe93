// The application object: it creates the main window, runs it until it
// closes, and ends.
#pragma once

namespace kestrane::qt {

class CKestraneApp {
  public:
    // Runs the program; the exit status of the event loop.
    int Run(int& argc, char** argv);
};

}  // namespace kestrane::qt
