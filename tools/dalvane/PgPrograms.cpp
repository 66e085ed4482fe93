/*
 * Looks for pg_dump and pg_restore by building one ordered list of candidate folders and returning
 * the first that holds both. The order of the list is the whole policy: folders are appended by
 * priority and tested front to back. Nothing is cached, so each call reads the environment and the
 * disk again.
 */
#include "tools/dalvane/PgPrograms.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kestrane::dalvane {
namespace {

namespace fs = std::filesystem;

// The regular-file test is needed because X_OK also succeeds on a directory that may be searched.
// With the error_code overload, a missing path yields false instead of an exception.
bool IsExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// /usr/lib/postgresql/<major>/bin folders, newest first.
std::vector<fs::path> DebianVersionFolders() {
    std::vector<std::pair<int, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it("/usr/lib/postgresql", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        found.emplace_back(std::atoi(name.c_str()), it->path() / "bin");
    }
    // Compares numbers, not text: 15 comes before 9, while as strings "9" would sort ahead of
    // "15".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> folders;
    folders.reserve(found.size());
    for (auto& entry : found) folders.push_back(std::move(entry.second));
    return folders;
}

std::vector<fs::path> PathFolders() {
    std::vector<fs::path> folders;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return folders;
    std::string rest = path;
    for (std::size_t start = 0; start <= rest.size();) {
        // Without a further colon the end of the string closes the entry. For "/usr/bin::/bin",
        // start goes 0, 9, 10, 15: the empty entry at 9 is skipped, and 15 exceeds the size of 14,
        // ending the loop.
        const std::size_t colon = std::min(rest.find(':', start), rest.size());
        if (colon > start) folders.emplace_back(rest.substr(start, colon - start));
        start = colon + 1;
    }
    return folders;
}

}  // namespace

std::optional<PgPrograms> FindPgPrograms() {
    std::vector<fs::path> folders;
    // An empty value counts as unset; as a folder it would make the lookups relative to the
    // working directory.
    if (const char* configured = std::getenv("PG_BINDIR"); configured != nullptr && *configured != '\0') {
        folders.emplace_back(configured);
    }
    // The server is PostgreSQL 15: its own programs first. A dump program
    // older than the server refuses to work; a newer one is fine.
    folders.emplace_back("/usr/lib/postgresql/15/bin");
    folders.emplace_back("/usr/pgsql-15/bin");
    for (auto& folder : DebianVersionFolders()) folders.push_back(std::move(folder));
    for (auto& folder : PathFolders()) folders.push_back(std::move(folder));

    for (const auto& folder : folders) {
        const fs::path dump = folder / "pg_dump";
        const fs::path restore = folder / "pg_restore";
        // A folder with just one of the two is passed over, so the pair never mixes folders.
        if (IsExecutableFile(dump) && IsExecutableFile(restore)) {
            return PgPrograms{dump.string(), restore.string()};
        }
    }
    return std::nullopt;
}

}  // namespace kestrane::dalvane
