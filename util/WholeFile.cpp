#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(int code) { return std::strerror(code); }

// A file descriptor closed exactly once; Close() reports the close's error.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Get() const { return m_fd; }
    bool Ok() const { return m_fd >= 0; }
    // False with errno set when closing reported an error.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

  private:
    int m_fd;
};

// Writes all of `bytes`; false with errno set when a write fails.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Flushes a folder's entries to disk, so a rename in it survives a crash.
void SyncFolder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Ok()) (void)::fsync(dir.Get());
}

// Creates a new, empty file beside `target` under a name no other file has;
// its permissions follow the process's file mode mask, as a new file's do.
int CreateSibling(const fs::path& target, fs::path& created) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created =
            target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                    "." + std::to_string(counter++) + ".tmp");
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    bytes.clear();
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Ok()) {
        why = ErrorText(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            // A folder opens, but reading it fails with "Is a directory".
            why = ErrorText(errno);
            bytes.clear();
            return false;
        }
    }
}

bool AppendWholeLine(const std::string& path, const std::string& line, std::string& why) {
    Fd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file.Ok()) {
        why = ErrorText(errno);
        return false;
    }
    ssize_t written;
    do {
        written = ::write(file.Get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size())) {
        if (file.Close()) return true;
        why = ErrorText(errno);
        return false;
    }
    if (written < 0) {
        why = ErrorText(errno);
        return false;
    }
    // Only part of the line went in. Writing the rest tells why (or, after an
    // interruption, completes the line).
    const std::size_t part = static_cast<std::size_t>(written);
    if (WriteAll(file.Get(), line.data() + part, line.size() - part)) {
        if (file.Close()) return true;
        why = ErrorText(errno);
        return false;
    }
    why = ErrorText(errno);
    // The part is cut off again: it ends where the file position now stands.
    const off_t end = ::lseek(file.Get(), 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(file.Get(), end - static_cast<off_t>(part)) != 0) {
        why += " (and the part written could not be removed)";
    }
    return false;
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& why) {
    std::error_code error;
    fs::path target = fs::absolute(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    // A link stays a link: its target is what gets replaced.
    if (fs::is_symlink(target, error)) {
        fs::path resolved = fs::canonical(target, error);
        if (!error) target = std::move(resolved);
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        why = ErrorText(EISDIR);
        return false;
    }

    fs::path temporary;
    Fd file(CreateSibling(target, temporary));
    if (!file.Ok()) {
        why = ErrorText(errno);
        return false;
    }
    bool ok = WriteAll(file.Get(), bytes.data(), bytes.size());
    if (ok && replacing) ok = ::fchmod(file.Get(), old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(file.Get()) == 0;
    if (ok) ok = file.Close();
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        why = ErrorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The new content is in place. Flushing the folder makes the rename
    // durable; a file system that cannot flush a folder leaves it to the system.
    SyncFolder(target.parent_path());
    return true;
}

}  // namespace kestrane
