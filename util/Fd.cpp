/*
 * Wraps the system calls for descriptors in a single owner and in loops that retry after EINTR and
 * continue after short transfers. Both public read functions run through one loop, which separates
 * how much is read from how much is kept.
 */
#include "util/Fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace kestrane::util {
namespace {

// Reads until the end of the file or until `count` bytes were read, keeping
// the first `keep` of them.
bool ReadInto(int fd, std::string& bytes, std::size_t count, std::size_t keep) {
    char buffer[65536];
    std::size_t read = 0;
    std::size_t kept = 0;
    while (read < count) {
        // Never asks for more than is still wanted: with a count of 100000, a full first read of
        // 65536 leaves at most 34464 for the next.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - read));
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(got);
        // Drops to 0 once `keep` bytes are stored; the loop still goes on reading, which drains a
        // pipe without growing `bytes`.
        const std::size_t taken = std::min(size, keep - kept);
        bytes.append(buffer, taken);
        kept += taken;
        read += size;
    }
    return true;
}

}  // namespace

// The text strerror gives, without strerror's buffer shared between threads.
std::string ErrorText(int code) { return std::generic_category().message(code); }

Fd& Fd::operator=(Fd&& other) noexcept {
    // The descriptor leaves `other` before this one takes it, so two owners never hold it
    // together.
    if (this != &other) Reset(other.Release());
    return *this;
}

void Fd::Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

int Fd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool Fd::Close() {
    // Gives up ownership before closing, so the destructor does not close the number again, even
    // when close reports an error.
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
}

Fd OpenFd(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return Fd(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write just the unwritten tail remains: 4 of 10 bytes written leaves 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadAll(int fd, std::string& bytes, std::size_t keep) {
    return ReadInto(fd, bytes, std::numeric_limits<std::size_t>::max(), keep);
}

bool ReadUpTo(int fd, std::string& bytes, std::size_t count) { return ReadInto(fd, bytes, count, count); }

}  // namespace kestrane::util
