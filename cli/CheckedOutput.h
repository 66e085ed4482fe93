// Everything kestrane-cli prints on stdout goes through one checked writer:
// a write or flush that fails (a full disk, an I/O error) is remembered with
// its reason, later writes are skipped, and the frame reports it once when
// the command has ended ("kestrane-cli: cannot write the output: No space
// left on device") instead of leaving a short file and a status that claims
// the list was printed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrane::cli {

class CheckedOutput {
  public:
    explicit CheckedOutput(std::FILE* file) : m_file(file) {}
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Writes `bytes`; nothing once a write or flush has failed.
    void Write(std::string_view bytes);
    // Writes `line` and a line feed.
    void Line(std::string_view line);
    // Hands what is buffered to the system; false once anything failed.
    bool Flush();
    // No write or flush has failed so far.
    bool Ok() const { return m_error == 0; }
    // The errno of the first failure, 0 for none.
    int Error() const { return m_error; }
    // The reader of a pipe went away: the output has no one left to read it,
    // which is no fault of the command (with SIGPIPE ignored by whoever
    // started the program; otherwise the signal has ended it).
    bool ReaderGone() const;
    // "cannot write the output: <reason>", empty when nothing failed.
    std::string FailureText() const;

  private:
    void Failed();

    std::FILE* m_file;
    int m_error = 0;
};

// The program's standard output.
CheckedOutput& StdOut();

}  // namespace kestrane::cli
