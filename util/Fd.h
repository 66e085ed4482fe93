// File descriptors: one owner that closes each exactly once, and the reads
// and writes that go on until every byte is through (a signal's interruption
// and a short transfer are not failures). Each failure leaves errno set, and
// ErrorText() turns it into the one-line reason the callers report.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace kestrane::util {

// The system's text for an errno value ("No such file or directory").
std::string ErrorText(int code);

// An open file descriptor, closed when the owner goes. Move-only.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return m_fd; }
    bool Ok() const { return m_fd >= 0; }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int Release();
    // Closes the descriptor now; false with errno set when closing reported
    // an error (a delayed write error of some file systems shows only here).
    bool Close();

  private:
    int m_fd = -1;
};

// Opens `path` with `flags` and O_CLOEXEC, so that no program started later
// inherits it; `mode` is the permissions of a file that O_CREAT creates
// (before the file mode mask). Not Ok() with errno set when it fails.
Fd OpenFd(const std::string& path, int flags, mode_t mode = 0);

// Writes every byte of `bytes`; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Reads until the end of the file, appending the first `keep` bytes to
// `bytes` and reading past the rest (a pipe's writer is never left blocked).
// False with errno set when a read fails.
bool ReadAll(int fd, std::string& bytes, std::size_t keep = std::numeric_limits<std::size_t>::max());

// Appends up to `count` bytes to `bytes`, fewer only at the end of the file.
// False with errno set when a read fails.
bool ReadUpTo(int fd, std::string& bytes, std::size_t count);

}  // namespace kestrane::util
