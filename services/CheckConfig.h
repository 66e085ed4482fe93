// The settings of kestrane-cli check that a small INI file may hold, and the
// file itself:
//
//   # A comment; blank lines are skipped.
//   [check]
//   only = clients, filters
//   warning = 5
//   critical = 20
//   timeout = 120
//
//   [exclude clients]
//   4711 = the supplier's test client, kept on purpose
//
// [check] takes only, warning, critical and timeout, each once; each
// [exclude ANALYSIS] section lists objects by their ObjectID, each with the
// reason it is excluded, for one analysis of the check ("clients",
// "categories-protocols", "filters", "internal-errors", "delegated:ROLE_ID").
// The file is also the systemd service's environment file: before the first
// section, lines KESTRANE_NAME=value belong to the service and are skipped.
// Anything else is refused with the file and the line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/CheckReport.h"

namespace kestrane {

struct CheckSettings {
    // The analyses to run: keys of CheckAnalysisKeys(), or "delegated" for
    // the walks of every delegated role.
    std::optional<std::vector<std::string>> only;
    CheckThresholds thresholds;
    // Seconds the whole check may take, connection included.
    std::optional<int> timeout;
    std::vector<Exclusion> excluded;
};

// The analyses an "only" list may name, in the order a check runs them.
const std::vector<std::string>& CheckOnlyNames();

// "clients, filters": the names in the order given, each known and once;
// false with `error` saying which is not.
bool ParseOnlyList(const std::string& text, std::vector<std::string>& names, std::string& error);
// A count of errors for a threshold (0 to 1,000,000,000), or seconds for a
// timeout (1 to 86,400); false for anything else.
bool ParseThreshold(const std::string& text, long long& value);
bool ParseTimeout(const std::string& text, int& seconds);

// Reads `text`, the contents of the file at `path`, into `settings`; false
// with `error` as "PATH:LINE: what is wrong".
bool ParseCheckConfig(const std::string& text, const std::string& path, CheckSettings& settings,
                      std::string& error);

// The file a check reads when no --config names one: the first that exists of
// $XDG_CONFIG_HOME/kestrane/check.conf (~/.config when XDG_CONFIG_HOME is not
// set) and /etc/kestrane/check.conf; empty when neither does.
std::string DefaultCheckConfigPath();

// Reads the file at `path` into `settings`; false with `error` when it cannot
// be read or is malformed.
bool LoadCheckConfig(const std::string& path, CheckSettings& settings, std::string& error);

}  // namespace kestrane
