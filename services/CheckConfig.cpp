/*
 * Reads the settings of a check from INI text. LoadCheckConfig fetches the file and hands it to
 * ParseCheckConfig, which goes line by line, keeps track of the section it is in and passes single
 * values to ParseOnlyList, ParseThreshold and ParseTimeout. Each of these parsers fills a local
 * value first and assigns the caller's only when everything was accepted, so a refused text leaves
 * earlier settings as they were. DefaultCheckConfigPath only picks a path and reads nothing.
 */
#include "services/CheckConfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>

#include "services/HealthCheck.h"
#include "util/WholeFile.h"

namespace kestrane {
namespace {

// The carriage return is among the blanks so that a file with CRLF line ends reads the same as one
// with plain newlines.
constexpr std::string_view kBlanks = " \t\r";
// The blank at the end is part of the match: a section name is trimmed before the comparison, so
// "[exclude]" without an analysis is refused as an unknown section.
constexpr std::string_view kExcludeSection = "exclude ";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// std::from_chars skips no blanks and takes no plus sign, hence the Trim, and "+5" is refused. It
// stops at the first character that is no digit, so "5x" is caught by comparing `end` with the end
// of the text. A number too large for the type comes back as an error, not as a wrapped value.
template <typename Number>
bool ParseWhole(std::string_view text, Number low, Number high, Number& value) {
    text = Trim(text);
    Number parsed = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

// A line before any section that sets one of the service's variables.
bool IsServiceVariable(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !line.starts_with("KESTRANE_")) return false;
    const std::string_view name = line.substr(0, equals);
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// An analysis an [exclude] section may name: one of the check's.
bool IsExcludable(const std::string& key) {
    return !key.starts_with("object:") && CheckAnalysisInfo(key) != nullptr;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory of that name
// does not.
bool FileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// Built at the first call and kept, so the reference stays valid. "delegated" is no key of
// CheckAnalysisKeys and is added last.
const std::vector<std::string>& CheckOnlyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = CheckAnalysisKeys();
        all.emplace_back("delegated");
        return all;
    }();
    return names;
}

// For "clients, filters" the first turn takes "clients" and leaves " filters"; the second finds no
// comma, trims the name and ends the loop. An empty text, or a comma at the end, yields an empty
// name, which is refused as unknown.
bool ParseOnlyList(const std::string& text, std::vector<std::string>& names, std::string& error) {
    std::vector<std::string> parsed;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string name(Trim(rest.substr(0, comma)));
        const auto& known = CheckOnlyNames();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown analysis \"" + name +
                    "\" (clients, categories-protocols, filters, internal-errors or delegated)";
            return false;
        }
        if (std::find(parsed.begin(), parsed.end(), name) != parsed.end()) {
            error = "analysis \"" + name + "\" named twice";
            return false;
        }
        parsed.push_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    names = std::move(parsed);
    return true;
}

bool ParseThreshold(const std::string& text, long long& value) {
    // The type is spelled out because the plain int bounds would not deduce the same Number as the
    // long long value.
    return ParseWhole<long long>(text, 0, 1000000000, value);
}

bool ParseTimeout(const std::string& text, int& seconds) { return ParseWhole(text, 1, 86400, seconds); }

bool ParseCheckConfig(const std::string& text, const std::string& path, CheckSettings& settings,
                      std::string& error) {
    CheckSettings read;
    // The section the lines belong to: none yet, [check], or the analysis of [exclude ...].
    enum class Section { None, Check, Exclude } section = Section::None;
    std::string excludeAnalysis;
    // Lives across sections, so a second [check] section may add settings but cannot override one
    // already made.
    std::set<std::string> checkKeys;
    // Keyed by analysis and ID together: the same object may be excluded from two analyses, but
    // only once from each.
    std::set<std::pair<std::string, std::string>> excludedIds;
    int number = 0;
    // Captures `number` by reference, so the message names the line being read at the moment of
    // the call.
    const auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        // Counted before blank lines and comments are skipped, so the number matches the line an
        // editor shows.
        ++number;
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // A lone "[" is refused here too, as its last character is the bracket itself; past
            // this point the line has at least two characters and size() - 2 below cannot wrap
            // around.
            if (line.back() != ']') return fail("a section's name ends with \"]\"");
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (name == "check") {
                section = Section::Check;
                continue;
            }
            if (name.starts_with(kExcludeSection)) {
                excludeAnalysis = std::string(Trim(std::string_view(name).substr(kExcludeSection.size())));
                if (!IsExcludable(excludeAnalysis))
                    return fail("unknown analysis \"" + excludeAnalysis +
                                "\" (clients, categories-protocols, filters, internal-errors or "
                                "delegated:ROLE_ID)");
                section = Section::Exclude;
                continue;
            }
            return fail("unknown section [" + name + "] (check, or exclude ANALYSIS)");
        }
        if (section == Section::None) {
            if (IsServiceVariable(line)) continue;
            return fail("a setting before any section ([check], or [exclude ANALYSIS])");
        }
        // Splits at the first equals sign, so the reason of an exclusion may contain further ones.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expected NAME = VALUE");
        const std::string key(Trim(line.substr(0, equals)));
        const std::string value(Trim(line.substr(equals + 1)));
        if (section == Section::Exclude) {
            if (key.empty() ||
                !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return fail("an excluded object is named by its ObjectID, not \"" + key + "\"");
            if (value.empty()) return fail("object " + key + " is excluded without a reason");
            if (!excludedIds.insert({excludeAnalysis, key}).second)
                return fail("object " + key + " of " + (excludeAnalysis + " is excluded twice"));
            read.excluded.push_back({excludeAnalysis, key, value});
            continue;
        }
        if (!checkKeys.insert(key).second) return fail("\"" + key + "\" is set twice");
        if (key == "only") {
            std::vector<std::string> names;
            std::string why;
            if (!ParseOnlyList(value, names, why)) return fail(why);
            read.only = std::move(names);
        } else if (key == "warning" || key == "critical") {
            long long count = 0;
            if (!ParseThreshold(value, count))
                return fail(key + " takes a whole number of errors from 0 to 1000000000, not " +
                            ("\"" + value + "\""));
            (key == "warning" ? read.thresholds.warning : read.thresholds.critical) = count;
        } else if (key == "timeout") {
            int seconds = 0;
            if (!ParseTimeout(value, seconds))
                return fail("timeout takes a whole number of seconds from 1 to 86400, not \"" + value + "\"");
            read.timeout = seconds;
        } else {
            return fail("unknown setting \"" + key + "\" (only, warning, critical or timeout)");
        }
    }
    settings = std::move(read);
    return true;
}

std::string DefaultCheckConfigPath() {
    std::string user;
    // Only an absolute path is taken; a relative or empty XDG_CONFIG_HOME falls through to HOME.
    // Once XDG_CONFIG_HOME is accepted, HOME is not looked at, even when the file is missing
    // there.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        user = std::string(config) + "/kestrane/check.conf";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        user = std::string(home) + "/.config/kestrane/check.conf";
    }
    // Existence decides, not readability: a user's file that cannot be opened is still chosen, and
    // LoadCheckConfig then reports it instead of the system's file quietly taking its place.
    if (!user.empty() && FileExists(user)) return user;
    const std::string system = "/etc/kestrane/check.conf";
    return FileExists(system) ? system : std::string();
}

bool LoadCheckConfig(const std::string& path, CheckSettings& settings, std::string& error) {
    std::string text;
    std::string why;
    if (!util::ReadWholeFile(path, text, why)) {
        error = path + ": " + why;
        return false;
    }
    return ParseCheckConfig(text, path, settings, error);
}

}  // namespace kestrane
