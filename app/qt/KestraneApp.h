// The application object: it creates the main window, runs it until it
// closes, and ends.
#pragma once

namespace kestrane::qt {

class CKestraneApp {
  public:
    // Runs the program; the exit status of the event loop.
    int Run(int& argc, char** argv);
    // Large blocks (the facts a run reads, the arena of a list of a million
    // rows, Qt's arrays per row) come from the system and go back to it when
    // freed. Left alone, the C library raises the size it maps from the
    // system each time such a block is freed and serves the next ones from a
    // heap that keeps them: 15 to 40 MiB more at a peak of 400.
    static void ReturnLargeBlocks();
};

}  // namespace kestrane::qt
