#include "cli/CheckedOutput.h"

#include <cerrno>
#include <cstring>

#include "util/Fd.h"

namespace kestrane::cli {

void CheckedOutput::Failed() {
    // The C library sets errno for the failed write(2); a stream in its
    // error state from before says nothing more precise than EIO.
    m_error = errno != 0 ? errno : EIO;
}

void CheckedOutput::Write(std::string_view bytes) {
    if (!Ok() || bytes.empty()) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() || std::ferror(m_file) != 0)
        Failed();
}

void CheckedOutput::Line(std::string_view line) {
    Write(line);
    Write("\n");
}

bool CheckedOutput::Flush() {
    if (!Ok()) return false;
    errno = 0;
    if (std::fflush(m_file) != 0 || std::ferror(m_file) != 0) Failed();
    return Ok();
}

bool CheckedOutput::ReaderGone() const { return m_error == EPIPE; }

std::string CheckedOutput::FailureText() const {
    if (Ok()) return {};
    return "cannot write the output: " + util::ErrorText(m_error);
}

CheckedOutput& StdOut() {
    static CheckedOutput out(stdout);
    return out;
}

}  // namespace kestrane::cli
