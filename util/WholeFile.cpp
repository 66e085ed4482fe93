#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace kestrane::util {
namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// Follows `path` while it is a symbolic link, to the file the last link
// points to, which need not exist yet. False with the reason in `why` for a
// link that cannot be read or a loop of links.
bool FollowLinks(fs::path& path, std::string& why) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code error;
        // A path that cannot be examined is no link; creating the file beside
        // it then tells why.
        if (!fs::is_symlink(path, error)) return true;
        const fs::path to = fs::read_symlink(path, error);
        if (error) {
            why = error.message();
            return false;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    why = ErrorText(ELOOP);
    return false;
}

// Creates a new, empty file beside `target` under a name no other file has,
// with the permissions `mode` less the process's file mode mask.
Fd CreateSibling(const fs::path& target, std::string& created, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created =
            (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                     "." + std::to_string(counter++) + ".tmp"))
                .string();
        Fd file = OpenFd(created, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (file.Ok() || errno != EEXIST) return file;
    }
    errno = EEXIST;
    return Fd();
}

// Flushes a folder's entries to disk, so a rename in it survives a crash;
// false with errno set when that fails.
bool SyncFolder(const fs::path& folder) {
    Fd dir = OpenFd(folder.string(), O_RDONLY | O_DIRECTORY);
    return dir.Ok() && ::fsync(dir.Get()) == 0;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    bytes.clear();
    Fd file = OpenFd(path, O_RDONLY);
    // A folder opens, but reading it fails with "Is a directory".
    if (!file.Ok() || !ReadAll(file.Get(), bytes)) {
        why = ErrorText(errno);
        bytes.clear();
        return false;
    }
    return true;
}

bool AppendWholeLine(const std::string& path, const std::string& line, std::string& why) {
    Fd file = OpenFd(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (!file.Ok()) {
        why = ErrorText(errno);
        return false;
    }
    ssize_t written;
    do {
        written = ::write(file.Get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        why = ErrorText(errno);
        return false;
    }
    // When only part of the line went in, writing the rest tells why (or,
    // after an interruption, completes the line).
    const std::size_t part = static_cast<std::size_t>(written);
    if (WriteAll(file.Get(), std::string_view(line).substr(part))) {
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

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
    m_file.Reset();
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool FileReplacement::Begin(const std::string& path, std::string& why, mode_t newFileMode) {
    Discard();
    std::error_code error;
    fs::path target = fs::absolute(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    if (!FollowLinks(target, why)) return false;
    struct stat old {};
    m_replacing = ::stat(target.c_str(), &old) == 0;
    if (m_replacing && S_ISDIR(old.st_mode)) {
        why = ErrorText(EISDIR);
        return false;
    }
    m_mode = old.st_mode & 07777;
    m_file = CreateSibling(target, m_temporary, newFileMode);
    if (!m_file.Ok()) {
        why = ErrorText(errno);
        m_temporary.clear();
        return false;
    }
    m_target = target.string();
    return true;
}

bool FileReplacement::Commit(std::string& why, std::string* folderNotFlushed) {
    if (!m_file.Ok()) {
        why = ErrorText(EBADF);
        return false;
    }
    bool ok = !m_replacing || ::fchmod(m_file.Get(), m_mode) == 0;
    ok = ok && ::fsync(m_file.Get()) == 0;
    ok = ok && m_file.Close();
    ok = ok && ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        why = ErrorText(errno);
        Discard();
        return false;
    }
    m_temporary.clear();
    // The new content is in place; a file system that cannot flush a folder
    // leaves the name to the system.
    if (!SyncFolder(fs::path(m_target).parent_path()) && folderNotFlushed != nullptr) {
        *folderNotFlushed = ErrorText(errno);
    }
    return true;
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& why) {
    FileReplacement replacement;
    if (!replacement.Begin(path, why)) return false;
    if (!WriteAll(replacement.Descriptor(), bytes)) {
        why = ErrorText(errno);
        return false;
    }
    return replacement.Commit(why);
}

}  // namespace kestrane::util
