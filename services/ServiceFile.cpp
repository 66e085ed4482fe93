#include "services/ServiceFile.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "db/Connection.h"
#include "util/Fd.h"

#ifndef KESTRANE_PG_SYSCONFDIR
#define KESTRANE_PG_SYSCONFDIR "/etc/postgresql-common"
#endif

namespace kestrane {
namespace {

// A line that says something: blanks at both ends taken off, as the library
// takes them off; empty lines and comments are left out.
struct Line {
    int number = 0;
    std::string text;
};

enum class FileState { Read, Missing, Unreadable };

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

FileState ReadLines(const std::string& path, std::vector<Line>& lines, std::string& why) {
    lines.clear();
    std::ifstream in(path);
    if (!in) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return FileState::Missing;
        why = util::ErrorText(error);
        return FileState::Unreadable;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        while (!text.empty() && IsBlank(text.back())) text.pop_back();
        std::size_t start = 0;
        while (start < text.size() && IsBlank(text[start])) ++start;
        if (start == text.size() || text[start] == '#') continue;
        lines.push_back({number, text.substr(start)});
    }
    if (in.bad()) {
        why = "read error";
        return FileState::Unreadable;
    }
    return FileState::Read;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Where(const std::string& path, int number) {
    return "service file " + Quoted(path) + ", line " + std::to_string(number);
}

const std::vector<std::string>& Keywords() {
    static const std::vector<std::string> keywords = db::ConnectionKeywords();
    return keywords;
}

// What is wrong with a line inside a service's entry, as the library reads
// it: keyword=value with a keyword it knows, the keyword exactly as written
// up to the "=". Empty when nothing is.
std::string SettingProblem(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return Quoted(text) + " is not a setting of the form keyword=value";
    const std::string keyword = text.substr(0, equals);
    if (keyword == "service") return "an entry cannot name another service";
    // Without the library's list (it could not make one) no keyword is judged.
    if (Keywords().empty() || std::find(Keywords().begin(), Keywords().end(), keyword) != Keywords().end())
        return {};
    std::string problem = Quoted(keyword) + " is not a setting the client library knows";
    if (!keyword.empty() && IsBlank(keyword.back())) problem += " (no blank may stand before the \"=\")";
    return problem;
}

// The line opens the entry of `name`: "[name]", whatever follows the "]".
bool OpensEntry(const std::string& text, const std::string& name) {
    return text.size() > name.size() + 1 && text.compare(1, name.size(), name) == 0 &&
           text[name.size() + 1] == ']';
}

enum class Lookup { Found, NotHere, Refused };

// Looks for the entry of `name` in one file's lines, as the library does:
// the first entry of that name, up to the next line that opens an entry.
Lookup FindIn(const std::string& path, const std::vector<Line>& lines, const std::string& name,
              ServiceEntry& entry, std::string& error) {
    bool inside = false;
    for (const Line& line : lines) {
        if (line.text.front() == '[') {
            if (inside) break;
            inside = OpensEntry(line.text, name);
            continue;
        }
        if (!inside) continue;
        const std::string problem = SettingProblem(line.text);
        if (!problem.empty()) {
            error = Where(path, line.number) + ": " + problem;
            return Lookup::Refused;
        }
        const std::size_t equals = line.text.find('=');
        entry.settings.emplace_back(line.text.substr(0, equals), line.text.substr(equals + 1));
    }
    // An entry that was opened ends the loop (at the next entry or the
    // file's end) with `inside` still true.
    if (!inside) return Lookup::NotHere;
    entry.file = path;
    return Lookup::Found;
}

std::string HomeDirectory() {
    // The library of this version asks the password database, not $HOME.
    passwd entry{};
    passwd* user = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) == 0 && user != nullptr &&
        user->pw_dir != nullptr)
        return user->pw_dir;
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace

bool ServiceEntry::Has(std::string_view keyword) const {
    return std::any_of(settings.begin(), settings.end(),
                       [&](const auto& setting) { return setting.first == keyword; });
}

ServiceFiles LibraryServiceFiles() {
    ServiceFiles files;
    if (const char* named = std::getenv("PGSERVICEFILE"); named != nullptr) {
        files.user = named;
        files.userNamedByEnvironment = true;
    } else if (const std::string home = HomeDirectory(); !home.empty()) {
        files.user = home + "/.pg_service.conf";
    }
    const char* folder = std::getenv("PGSYSCONFDIR");
    files.system = std::string(folder != nullptr ? folder : KESTRANE_PG_SYSCONFDIR) + "/pg_service.conf";
    return files;
}

ServiceCatalog ReadServiceCatalog(const ServiceFiles& files) {
    ServiceCatalog catalog;
    bool anyRead = false;
    bool namedMissing = false;
    for (const auto& [path, named] :
         {std::pair{files.user, files.userNamedByEnvironment}, std::pair{files.system, false}}) {
        if (path.empty()) continue;
        std::vector<Line> lines;
        std::string why;
        switch (ReadLines(path, lines, why)) {
            case FileState::Missing:
                if (named) {
                    namedMissing = true;
                    catalog.problems.push_back("service file " + Quoted(path) +
                                               " (PGSERVICEFILE) does not exist");
                }
                continue;
            case FileState::Unreadable:
                catalog.problems.push_back("service file " + Quoted(path) + " could not be read: " + why);
                continue;
            case FileState::Read:
                anyRead = true;
                break;
        }
        // Before the first entry, in an entry, or after an entry line that
        // names no service (whose settings no name can reach: that line is
        // the one problem told).
        enum class Place { BeforeEntries, Entry, Unnamed } place = Place::BeforeEntries;
        for (const Line& line : lines) {
            if (line.text.front() == '[') {
                const std::size_t close = line.text.find(']');
                if (close == std::string::npos) {
                    place = Place::Unnamed;
                    catalog.problems.push_back(Where(path, line.number) + ": " + Quoted(line.text) +
                                               " lacks the \"]\" that ends a service's name");
                } else {
                    place = Place::Entry;
                    catalog.names.push_back(line.text.substr(1, close - 1));
                }
                continue;
            }
            if (place == Place::Unnamed) continue;
            if (place == Place::BeforeEntries) {
                catalog.problems.push_back(Where(path, line.number) +
                                           ": a setting outside any [service] entry");
                continue;
            }
            const std::string problem = SettingProblem(line.text);
            if (!problem.empty()) catalog.problems.push_back(Where(path, line.number) + ": " + problem);
        }
    }
    if (!anyRead && !namedMissing) {
        std::string problem = "no service file: ";
        problem += files.user.empty() ? "" : Quoted(files.user) + " and ";
        problem += Quoted(files.system) + " do not exist";
        catalog.problems.push_back(problem);
    }
    std::sort(catalog.names.begin(), catalog.names.end());
    catalog.names.erase(std::unique(catalog.names.begin(), catalog.names.end()), catalog.names.end());
    return catalog;
}

std::optional<ServiceEntry> FindServiceEntry(const std::string& name, const ServiceFiles& files,
                                             std::string& error) {
    std::vector<std::string> lookedIn;
    for (const auto& [path, named] :
         {std::pair{files.user, files.userNamedByEnvironment}, std::pair{files.system, false}}) {
        if (path.empty()) continue;
        std::vector<Line> lines;
        std::string why;
        switch (ReadLines(path, lines, why)) {
            case FileState::Missing:
                if (named) {
                    // The library reads no other file then.
                    error = "service file " + Quoted(path) + " (PGSERVICEFILE) does not exist";
                    return std::nullopt;
                }
                lookedIn.push_back(Quoted(path) + " (does not exist)");
                continue;
            case FileState::Unreadable:
                error = "service file " + Quoted(path) + " could not be read: " + why;
                return std::nullopt;
            case FileState::Read:
                break;
        }
        ServiceEntry entry;
        switch (FindIn(path, lines, name, entry, error)) {
            case Lookup::Found:
                return entry;
            case Lookup::Refused:
                return std::nullopt;
            case Lookup::NotHere:
                lookedIn.push_back(Quoted(path));
                break;
        }
    }
    error = "service " + Quoted(name) + " is not defined in ";
    for (std::size_t i = 0; i < lookedIn.size(); ++i) {
        if (i > 0) error += " or ";
        error += lookedIn[i];
    }
    if (lookedIn.empty()) error += "any service file";
    return std::nullopt;
}

}  // namespace kestrane
