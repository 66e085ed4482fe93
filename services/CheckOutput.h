// A health check written out: the summary lines and error rows of
// kestrane-cli, one JSON document ("schema": 1; resources/check-report.schema.json
// describes it), one self-contained HTML page to share, the Nagios plugin
// line, and the node exporter's textfile metrics.
#pragma once

#include <string>

#include "services/CheckReport.h"

namespace kestrane {

// One summary line per analysis ("clients: 99,998 checked, 5 errors (2 new,
// 1 accepted)"), then, when there are errors, a blank line and for each
// analysis with errors its titles and rows, tab-separated, after the
// analysis key and a "New" column.
std::string WriteCheckText(const CheckReport& report);

// The JSON document.
std::string WriteCheckJson(const CheckReport& report);

// The HTML page: no external asset, no script, every text escaped. With
// `redact` the cells that name objects or paths, the role names, the
// reasons and the server's address are left out.
std::string WriteCheckHtml(const CheckReport& report, bool redact);

// The Nagios plugin line and its exit status: 0 OK, 1 WARNING (accepted
// findings only, or with FailLevel::New errors none of which is new), 2
// CRITICAL, 3 UNKNOWN (the check could not run or was cancelled).
struct NagiosResult {
    int status = 3;
    std::string line;
};
// With thresholds the state follows them alone: CRITICAL above --critical,
// WARNING above --warning, else OK; the perfdata value they judge ("errors",
// or "new_errors" for FailLevel::New) carries them.
NagiosResult WriteCheckNagios(const CheckReport& report, FailLevel level,
                              const CheckThresholds& thresholds = {});
// The UNKNOWN line of a check that could not even connect.
NagiosResult NagiosCannotRun(const std::string& why);
inline constexpr int kNagiosUnknown = 3;

// The node exporter's textfile format: kestrane_findings{analysis,status},
// kestrane_findings_new{analysis}, kestrane_check_duration_seconds and
// kestrane_last_check_success_timestamp_seconds, each labelled with the
// database. No object ID goes into a label: every delegated role counts as
// analysis="delegated".
std::string WriteCheckPrometheus(const CheckReport& report);

}  // namespace kestrane
