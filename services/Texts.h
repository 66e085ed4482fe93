// Every text Kestrane shows an administrator or writes to the activity log,
// in one table. Many of them are fixed character for character, spelling and
// spaces included ("Dababase is connected", "vardel", "Expert Mode " with its
// blank, "Save script to <path>successfully" without one): scripts, log
// readers and people match them as they are. Change none of them in passing.
#pragma once

#include <string>

namespace kestrane::texts {

// ---- Window life and status bar ------------------------------------------------
inline constexpr const char* kStartUp = "Kestrane start up";
inline constexpr const char* kClosed = "Kestrane closed";
inline constexpr const char* kDisconnected = "Disconnected";
inline constexpr const char* kConnectedLocal = "Connected to LocalHost";
inline constexpr const char* kNormalMode = "Normal Mode";
inline constexpr const char* kExpertMode = "Expert Mode ";
inline constexpr const char* kAllEntries = "All entries";
inline constexpr const char* kErrorEntriesOnly = "Error entries only";
inline constexpr const char* kAnalyzing = "Analyzing, please wait...";
inline constexpr const char* kFinished = "Analyze finished!";
inline constexpr const char* kCancelled = "Analyze cancelled!";
inline constexpr const char* kException = "Exception!";
inline constexpr const char* kNoObjectId = "No object ID!";
inline constexpr const char* kInvalidObjectId = "Invalid object ID!";
// "Connected to RemoteServer(10.0.0.5)".
std::string ConnectedRemote(const std::string& address);
// "The log file Kestrane.log could not be written: No space left on device."
std::string LogNotWritten(const std::string& path, const std::string& why);

// ---- Connection ----------------------------------------------------------------
inline constexpr const char* kAlreadyConnected = "Dababase is connected";
inline constexpr const char* kConnectLocalSucceeded = "Connect vardel database successfully!";
inline constexpr const char* kConnectLocalFailed = "Connect vardel database failed!";
inline constexpr const char* kRemoteFieldsEmpty = "Database IP, Username or Password is empty!";
inline constexpr const char* kRemoteConnectFailed = "Please input correct Server IP, UserName and Password";
inline constexpr const char* kConnectRemoteSucceeded = "Connect Vardel Database Successfully!";
inline constexpr const char* kDisconnectedLog = "Disconnected from DB";
inline constexpr const char* kDisconnectSucceeded = "Disconnect Successfully!";
inline constexpr const char* kConnectFirst = "Please connect database firstly!";
inline constexpr const char* kConnectionLostLog = "Connection to DB lost";
inline constexpr const char* kConnectionLost = "The connection to the database was lost.";

// ---- Analyses ------------------------------------------------------------------
inline constexpr const char* kDatabaseException = "Database exception!";
// The subjects of the analyses' log lines ("Clients analyzed complete").
inline constexpr const char* kClientsSubject = "Clients";
inline constexpr const char* kCategoriesProtocolsSubject = "Category and Protocol";
inline constexpr const char* kFiltersSubject = "Category and Protocol filters";
inline constexpr const char* kInternalErrorSubject = "Internal Error";
// "ObjectID: 4711".
std::string ObjectIdSubject(const std::string& objectId);
// "Delegated Administrator "Sales"".
std::string DelegatedSubject(const std::string& roleName);
// "<subject> analyzed complete" and "<subject> analysis cancelled".
std::string AnalysisComplete(const std::string& subject);
std::string AnalysisCancelled(const std::string& subject);
// "Clients: 12,345 of 100,000": the progress of a run.
std::string Progress(const std::string& name, long long done, long long total);
// "12,345": a count with its thousands grouped.
std::string Grouped(long long value);
// The counts beside the result list.
std::string ListCounts(long long rows, long long errors, bool completeWithoutErrors);

// ---- Object ID -----------------------------------------------------------------
inline constexpr const char* kNoIdTyped = "Please input a correct object ID!";
inline constexpr const char* kIdNotFound = "Can Not find the ID, re-input again!";
// "Invalid object ID: <id> to analyze", the ID on one line.
std::string InvalidObjectIdLog(const std::string& typedId);

// ---- Delegated administrator ---------------------------------------------------
inline constexpr const char* kChooseRole = "Please choose a Delegated Role!";

// ---- Repair script -------------------------------------------------------------
inline constexpr const char* kNothingToFix = "No need to fix DB!";
inline constexpr const char* kFixSucceeded = "Fix DB Successfully!";
inline constexpr const char* kFixFailed = "Fix DB Failed!";
inline constexpr const char* kSaveScriptFailed = "Failed to save script to a file";
// "Fix DB:\r\n<script>Successfully" and "...Failed".
std::string FixLog(const std::string& script, bool succeeded);
// "Save script to <path>successfully".
std::string SaveScriptLog(const std::string& path);
inline constexpr const char* kPreviewRolledBackLog = "Fix DB preview rolled back";
inline constexpr const char* kPreviewNeedsAnalysis =
    "Preview Repair compares the findings of Clients, Category/Protocol or Filters before and after "
    "the script: run one of them to the end first.";
inline constexpr const char* kPreviewCancelled =
    "The preview was cancelled and rolled back: nothing of the script took effect.";
inline constexpr const char* kPreviewAnalysisStopped =
    "The analysis could not run to its end inside the transaction, so the preview was rolled back: "
    "nothing of the script took effect.";
inline constexpr const char* kPreviewTimedOut =
    "The preview stayed open past its time limit and was rolled back: nothing of the script took effect.";
inline constexpr const char* kPreviewLockNote =
    "The repair is applied inside a transaction that is still open: until you commit or roll it back, it "
    "holds its locks and other sessions that touch the same rows wait.";
// "Rolls back by itself in 9:59".
std::string PreviewCountdown(long long secondsLeft);

// ---- Export --------------------------------------------------------------------
inline constexpr const char* kExportFailed = "Failed to export findings to a file";
// "Export findings to <path> successfully".
std::string ExportLog(const std::string& path);

// ---- Filter restore ------------------------------------------------------------
inline constexpr const char* kProtocolFilterUnsupported =
    "Sorry, currently don't support Protocol Filter analyze.";
inline constexpr const char* kConfirmRestore = "Are you sure to restore these selected items?";
inline constexpr const char* kRestored = "Successfully restored the selected items";
inline constexpr const char* kGenerateFailed = "Failed while generating script";
inline constexpr const char* kSelectMissedFirst = "Select the missed categories to restore first.";
inline constexpr const char* kRestoreChangesNoSet =
    "Restore changes no category set: the main list shows none.";
// "Failed while adding Category <c> to CategorySet <s> with Disposition <d>".
std::string RestoreFailed(const std::string& category, const std::string& set,
                          const std::string& disposition);
// "Category set 301: Office" (without a name: "Category set 301").
std::string SetHeading(const std::string& setObjectId, const std::string& setName);

// ---- Database backup and restore -----------------------------------------------
inline constexpr const char* kBlankInPath =
    "The path contains space character\nPlease select other path without space character";
inline constexpr const char* kSaveFailed = "Failed to save vardel database\n";
inline constexpr const char* kSaveSucceeded = "Save vardel database successfully";
inline constexpr const char* kRestoreFailed = "Failed to restore vardel database";
inline constexpr const char* kRestoreSucceeded = "Restore vardel database successfully";
// "Replace the policy database with the backup in <path>? ...".
std::string ConfirmDatabaseRestore(const std::string& path);
// The log lines of a backup ("Save vardel database to <path> successfully." /
// "... failed. <reason>") and of a restore ("Restore vardel database from ...").
std::string SaveLog(const std::string& path, bool succeeded, const std::string& reason);
std::string RestoreLog(const std::string& path, bool succeeded, const std::string& reason);
// Message and log line of a backup or restore that Cancel stopped.
inline constexpr const char* kToolCancelled = "Save/Restore vardel database cancelled";
// Its detail when the tool had to be killed.
inline constexpr const char* kToolKilled =
    "The save/restore tool did not stop by itself in time and was ended: a restore it was finishing may "
    "have replaced the database all the same, and a partial file beside the backup or the database it "
    "was restoring into may be left behind.";
// Pane 3 while the tool runs: "Database backup (0:07): dumping database "vxpolicy" ...",
// or without a step yet "Database restore (0:00)".
std::string ToolProgress(bool backup, long long elapsedSeconds, const std::string& step);

}  // namespace kestrane::texts
