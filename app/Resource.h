// Command identifiers of Kestrane's main window, and what its list holds.
#pragma once

namespace kestrane {

namespace cmd {
inline constexpr int kDelegatedAdministrator = 32771;
inline constexpr int kConnect = 32772;
inline constexpr int kDisconnect = 32773;
inline constexpr int kClients = 32774;
inline constexpr int kObjectId = 32775;
inline constexpr int kFilters = 32777;
inline constexpr int kAbout = 32779;
inline constexpr int kNormalMode = 32780;
inline constexpr int kExpertMode = 32781;
inline constexpr int kExit = 32783;
inline constexpr int kRefresh = 32784;
inline constexpr int kDatabaseBackup = 32786;
inline constexpr int kDatabaseRestore = 32787;
inline constexpr int kAllEntries = 32789;
inline constexpr int kErrorEntriesOnly = 32790;
inline constexpr int kCategoriesProtocols = 32791;
inline constexpr int kHelpTopic = 32792;
// Mode > Exact Statements: the analyses read their facts with the statements
// that check one object at a time instead of one consistent bulk read.
inline constexpr int kExactStatements = 32794;
// View > Deep Check: the analyses also check the rows behind each balance
// of 0 against what the referrers imply.
inline constexpr int kDeepCheck = 32805;
// Export Findings...: writes the result list as shown to a CSV or JSON file.
// Numbered apart from the menu's original range.
inline constexpr int kExportFindings = 32800;
// Connection Info...: what the open connection is and what protects it.
inline constexpr int kConnectionInfo = 32801;
// Analyze > Health Check: every analysis from one snapshot, one summary row
// each; Database > Save Report...: that check as an HTML page.
inline constexpr int kHealthCheck = 32802;
inline constexpr int kSaveReport = 32803;
// Accept Finding... on the result list's context menu: the selected error
// rows are accepted, with a reason, in the run history.
inline constexpr int kAcceptFinding = 32804;
// System-menu item of the About box.
inline constexpr int kSystemAbout = 16;
}  // namespace cmd

// List content while the result list holds the filter analysis' rows.
inline constexpr int kFilterListContent = 999;
// List content while the result list holds a health check's summary rows.
inline constexpr int kHealthCheckListContent = 998;

// The program's name: window caption and caption of every message box.
inline constexpr const char* kProgramName = "Kestrane";

}  // namespace kestrane
