#include "util/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>
#include <string_view>

namespace kestrane::util {
namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// Opens a folder for the *at() calls; `from` is the folder a relative path
// starts in. A folder that may be written but not read is opened as a place
// only (O_PATH): its entries can still be made, renamed and removed, but it
// cannot be flushed. Not Ok() with errno set when it cannot be opened.
Fd OpenFolder(int from, const std::string& path, bool& readable) {
    int fd;
    do {
        fd = ::openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return Fd(fd);
}

// Whether the link `link` in the folder `folder` may be followed by a program
// that writes whole files, and why not in `why`. Anybody who may write a
// folder may plant a link there to a file only its victim may write: a link
// is followed only when it belongs to the user running the program or to
// root, and in a world-writable folder with the sticky bit (/tmp and the
// like) only when it also belongs to the folder's owner.
bool MayFollow(const struct stat& link, const struct stat& folder, const std::string& linkPath,
               const std::string& folderPath, std::string& why) {
    const uid_t owner = link.st_uid;
    if (owner != ::geteuid() && owner != 0) {
        why = "not following the symbolic link " + linkPath + ": it belongs to user " +
              std::to_string(owner) + ", neither to the user running this program nor to root";
        return false;
    }
    const bool sharedFolder = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (sharedFolder && owner != folder.st_uid) {
        why = "not following the symbolic link " + linkPath +
              ": it lies in the world-writable sticky folder " + folderPath + " and belongs to user " +
              std::to_string(owner) + ", not to the folder's owner (user " + std::to_string(folder.st_uid) +
              ")";
        return false;
    }
    return true;
}

// The file a name stands for once the links allowed are followed: the open
// folder that holds it and its name there. The folder stays open, so the
// file is made, renamed or appended to in the folder that was checked, even
// if a folder on the way is renamed or replaced meanwhile.
struct Place {
    Fd folder;
    bool readable = false;   // opened for reading, so it can be flushed
    std::string folderPath;  // for messages and for programs that write by name
    std::string name;
    std::string Path() const { return (fs::path(folderPath) / name).string(); }
};

// Follows `path` while it names a symbolic link that may be followed, to the
// file the last link points to, which need not exist yet. Each link is
// examined without following it (fstatat) and read (readlinkat) in the folder
// opened before, so the link checked is the link followed. False with the
// reason in `why` for a link refused, a link that cannot be read, a loop of
// links or a folder that cannot be opened.
bool Locate(const std::string& path, Place& place, std::string& why) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    place.folderPath = absolute.parent_path().string();
    place.name = absolute.filename().string();
    place.folder = OpenFolder(AT_FDCWD, place.folderPath, place.readable);
    for (int hop = 0;; ++hop) {
        if (!place.folder.Ok()) {
            why = ErrorText(errno);
            return false;
        }
        // A name that ends in a slash names a folder.
        if (place.name.empty()) {
            why = ErrorText(EISDIR);
            return false;
        }
        struct stat entry {};
        if (::fstatat(place.folder.Get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;  // a new file
            why = ErrorText(errno);
            return false;
        }
        if (!S_ISLNK(entry.st_mode)) return true;
        if (hop == kMaxLinks) {
            why = ErrorText(ELOOP);
            return false;
        }
        struct stat folder {};
        if (::fstat(place.folder.Get(), &folder) != 0) {
            why = ErrorText(errno);
            return false;
        }
        if (!MayFollow(entry, folder, place.Path(), place.folderPath, why)) return false;
        std::string to(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlinkat(place.folder.Get(), place.name.c_str(), to.data(), to.size());
        if (length < 0) {
            why = ErrorText(errno);
            return false;
        }
        to.resize(static_cast<std::size_t>(length));
        const fs::path next(to);
        // A relative link goes on from the folder it lies in.
        if (next.has_parent_path()) {
            place.folderPath = next.is_absolute()
                                   ? next.parent_path().string()
                                   : (fs::path(place.folderPath) / next.parent_path()).string();
            place.folder = OpenFolder(place.folder.Get(), next.parent_path().string(), place.readable);
        }
        place.name = next.filename().string();
    }
}

// Creates a new, empty file beside the file `name` of `folder` under a name
// no other file has, with the permissions `mode` less the process's file mode
// mask. The name holds the process ID, so a leftover of a process that died
// can be told from the file of one that runs (RemoveDeadReplacements).
Fd CreateSibling(int folder, const std::string& name, std::string& created, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        int fd;
        do {
            fd =
                ::openat(folder, created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return Fd(fd);
    }
    errno = EEXIST;
    return Fd();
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
    Place place;
    if (!Locate(path, place, why)) return false;
    // O_NOFOLLOW: a link put in the place of the file since is not followed.
    Fd file;
    do {
        file.Reset(::openat(place.folder.Get(), place.name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    } while (!file.Ok() && errno == EINTR);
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
    if (!m_temporaryName.empty()) ::unlinkat(m_folder.Get(), m_temporaryName.c_str(), 0);
    m_temporaryName.clear();
    m_temporary.clear();
}

bool FileReplacement::Begin(const std::string& path, std::string& why, mode_t newFileMode) {
    Discard();
    Place place;
    if (!Locate(path, place, why)) return false;
    struct stat old {};
    m_replacing = ::fstatat(place.folder.Get(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (m_replacing && S_ISDIR(old.st_mode)) {
        why = ErrorText(EISDIR);
        return false;
    }
    m_mode = old.st_mode & 07777;
    m_file = CreateSibling(place.folder.Get(), place.name, m_temporaryName, newFileMode);
    if (!m_file.Ok()) {
        why = ErrorText(errno);
        m_temporaryName.clear();
        return false;
    }
    m_folder = std::move(place.folder);
    m_folderReadable = place.readable;
    m_name = place.name;
    m_temporary = (fs::path(place.folderPath) / m_temporaryName).string();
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
    // renameat puts the new file in the place of whatever has the name now, a
    // link included, and never writes through one.
    ok = ok && ::renameat(m_folder.Get(), m_temporaryName.c_str(), m_folder.Get(), m_name.c_str()) == 0;
    if (!ok) {
        why = ErrorText(errno);
        Discard();
        return false;
    }
    m_temporaryName.clear();
    m_temporary.clear();
    // The new content is in place; a file system that cannot flush a folder
    // leaves the name to the system. A folder that may not be read cannot be
    // flushed.
    int unflushed = EACCES;
    if (m_folderReadable && ::fsync(m_folder.Get()) == 0) return true;
    if (m_folderReadable) unflushed = errno;
    if (folderNotFlushed != nullptr) *folderNotFlushed = ErrorText(unflushed);
    return true;
}

std::vector<std::string> RemoveDeadReplacements(const std::string& path) {
    std::vector<std::string> removed;
    Place place;
    std::string why;
    if (!Locate(path, place, why) || !place.readable) return removed;
    // A directory stream of its own, on a copy of the folder's descriptor.
    const int copy = ::fcntl(place.folder.Get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return removed;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return removed;
    }
    const std::string prefix = "." + place.name + ".";
    const uid_t me = ::geteuid();
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        // ".NAME.PID.N.tmp": the process ID and the counter, digits only.
        std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const std::size_t dot = middle.find('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view pid = middle.substr(0, dot);
        const std::string_view count = middle.substr(dot + 1);
        const auto digits = [](std::string_view text) {
            return !text.empty() && text.size() <= 10 &&
                   text.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(pid) || !digits(count)) continue;
        const long long owner = std::stoll(std::string(pid));
        if (owner <= 0 || owner > std::numeric_limits<pid_t>::max()) continue;
        // A process that still runs may be writing it; only the system can
        // say that no process of that ID exists.
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        dead.emplace_back(name);
    }
    ::closedir(stream);
    for (const std::string& name : dead) {
        // Only a plain file of this user: never a link, a folder or a file
        // somebody else put there.
        struct stat info {};
        if (::fstatat(place.folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
        if (::unlinkat(place.folder.Get(), name.c_str(), 0) == 0)
            removed.push_back((fs::path(place.folderPath) / name).string());
    }
    return removed;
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
