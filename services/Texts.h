// Every text Kestrane shows an administrator or writes to the activity log,
// in one table. Many of them are fixed character for character, spelling and
// spaces included ("Dababase is connected", "vardel", "Expert Mode " with its
// blank, "Save script to <path>successfully" without one): scripts, log
// readers and people match them as they are. Change none of them in passing.
#pragma once

#include <string>
#include <vector>

namespace kestrane::db {
struct TlsInfo;
struct StatementFailure;
class FailureLog;
}  // namespace kestrane::db

namespace kestrane::texts {

// ---- Buttons of several windows ------------------------------------------------
inline constexpr const char* kCancelButton = "Cancel";
inline constexpr const char* kOkButton = "OK";

// ---- Main window: menu ---------------------------------------------------------
// An ampersand marks the mnemonic letter, as administrators know the keys.
inline constexpr const char* kMenuDatabase = "&Database";
inline constexpr const char* kMenuConnect = "&Connect...";
inline constexpr const char* kMenuDisconnect = "&Disconnect";
inline constexpr const char* kMenuConnectionInfo = "Connection &Info...";
inline constexpr const char* kMenuDatabaseBackup = "Database backup";
inline constexpr const char* kMenuDatabaseRestore = "Database restore";
inline constexpr const char* kMenuExportFindings = "Export &Findings...";
inline constexpr const char* kMenuExit = "&Exit";
inline constexpr const char* kMenuMode = "&Mode";
inline constexpr const char* kMenuNormalMode = "&Normal Mode";
inline constexpr const char* kMenuExpertMode = "&Expert Mode";
inline constexpr const char* kMenuAllEntries = "&All Entries";
inline constexpr const char* kMenuErrorEntriesOnly = "Error Entries &Only";
inline constexpr const char* kMenuExactStatements = "Exact Statements";
inline constexpr const char* kMenuView = "Vie&w";
inline constexpr const char* kMenuDeepCheck = "&Deep Check";
inline constexpr const char* kMenuAnalyze = "Analy&ze";
inline constexpr const char* kMenuClients = "&Clients";
inline constexpr const char* kMenuFilters = "Category/Protocol &Filters";
inline constexpr const char* kMenuObjectId = "&ObjectID";
inline constexpr const char* kMenuCategoriesProtocols = "Category/&Protocol";
inline constexpr const char* kMenuDelegatedAdministrator = "Delegated &Administrator";
inline constexpr const char* kMenuRefresh = "Refresh";
inline constexpr const char* kMenuHelp = "&Help";
inline constexpr const char* kMenuHelpTopic = "Help Topic";
inline constexpr const char* kMenuAbout = "&About Kestrane...";

// ---- Main window: controls -----------------------------------------------------
inline constexpr const char* kScriptLabel = "Script statement(s):";
inline constexpr const char* kLogLabel = "Log";
inline constexpr const char* kRepairButton = "Re&pair";
inline constexpr const char* kSaveScriptButton = "&Save Script...";
inline constexpr const char* kPreviewRepairButton = "Pre&view Repair...";
// The details pane under the result list: the selected row's explanation.
inline constexpr const char* kExplanationLabel = "Explanation of the selected row";
inline constexpr const char* kCopyButton = "&Copy";
inline constexpr const char* kCopyQueryButton = "Copy &Query";
inline constexpr const char* kHideButton = "H&ide";
inline constexpr const char* kExplanationUnavailable = "This row's explanation could not be read.";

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
// A run that went through its objects but could not read everything.
inline constexpr const char* kIncomplete = "Analyze incomplete: statements failed!";
inline constexpr const char* kNoObjectId = "No object ID!";
inline constexpr const char* kInvalidObjectId = "Invalid object ID!";
// "Connected to RemoteServer(10.0.0.5), TLS 1.3", "Connected to
// RemoteServer(10.0.0.5), not encrypted": `encryption` is EncryptionText's.
// Scripts that read the log look for the words before the comma.
std::string ConnectedRemote(const std::string& address, const std::string& encryption);
// "Connected to Service(policy), TLS 1.3", alike for a named service.
std::string ConnectedService(const std::string& name, const std::string& encryption);
// A message of the client library on one line: each line break, with the
// blanks and tabs around it, becomes one blank.
std::string OneLine(const std::string& text);
// What protects a connection: "TLS 1.3" (the protocol as the library names
// it, "TLSv1.3", with the version apart), or "not encrypted".
std::string EncryptionText(const db::TlsInfo& tls);
inline constexpr const char* kNotEncrypted = "not encrypted";
// Connection Info: the open connection, one fact a line.
std::string ConnectionInfo(const std::string& host, const std::string& port, const std::string& database,
                           const std::string& user, const std::string& serverVersion,
                           const std::string& sslMode, const db::TlsInfo& tls);
// "The log file Kestrane.log could not be written: No space left on device."
std::string LogNotWritten(const std::string& path, const std::string& why);

// ---- Connection ----------------------------------------------------------------
inline constexpr const char* kAlreadyConnected = "Dababase is connected";
inline constexpr const char* kConnectLocalSucceeded = "Connect vardel database successfully!";
inline constexpr const char* kConnectLocalFailed = "Connect vardel database failed!";
inline constexpr const char* kRemoteFieldsEmpty = "Database IP, Username or Password is empty!";
inline constexpr const char* kRemoteConnectFailed = "Please input correct Server IP, UserName and Password";
// A service's attempt that failed (the library's reason, or what is wrong
// with the service file, is its detail).
inline constexpr const char* kServiceConnectFailed = "Could not connect with the service chosen.";
// The dialog's refusals of a value that cannot be used; the dialog stays open
// with the value as typed.
inline constexpr const char* kPortInvalid = "The port must be a whole number from 1 to 65535.";
// "Part 4 of the server address, 999, is not a number from 0 to 255."
std::string AddressPartInvalid(int part, const std::string& typed);
inline constexpr const char* kNoServiceChosen = "Choose a service from the service file.";
// A remote attempt whose server showed a certificate that was refused (the
// library's reason is its detail).
inline constexpr const char* kCertificateRefused =
    "The server's certificate was refused: the server is not the one asked for, or it cannot be verified.";
inline constexpr const char* kConnectRemoteSucceeded = "Connect Vardel Database Successfully!";
// What pane 3 shows while a connection is being made, and what Cancel leaves.
inline constexpr const char* kLocalHostName = "LocalHost";
std::string Connecting(const std::string& where);
inline constexpr const char* kConnectCancelled = "Connect cancelled: no connection was made";
inline constexpr const char* kDisconnectedLog = "Disconnected from DB";
inline constexpr const char* kDisconnectSucceeded = "Disconnect Successfully!";
inline constexpr const char* kConnectFirst = "Please connect database firstly!";
inline constexpr const char* kConnectionLostLog = "Connection to DB lost";
inline constexpr const char* kConnectionLost = "The connection to the database was lost.";

// ---- Connection dialog ---------------------------------------------------------
inline constexpr const char* kConnectCaption = "Connect to Database";
inline constexpr const char* kConnectionTypeLabel = "Connection Type:";
inline constexpr const char* kServerIpLabel = "Server IP:";
inline constexpr const char* kUserNameLabel = "User name:";
inline constexpr const char* kPasswordLabel = "Password:";
inline constexpr const char* kEncryptionLabel = "Encryption:";
// The entries of the encryption list, in the order of Encryption.
inline constexpr const char* kEncryptIfOffered = "Encrypt if the server offers it";
inline constexpr const char* kRequireEncryption = "Require encryption";
inline constexpr const char* kVerifyServer = "Require encryption and verify the server";
inline constexpr const char* kCaFileLabel = "CA file:";
// What an empty CA file field stands for: the system's trust store where
// the client library takes it, else the library's default file.
inline constexpr const char* kCaFileSystemStore = "the system's trust store";
inline constexpr const char* kCaFileLibraryDefault = "~/.postgresql/root.crt";
inline constexpr const char* kCaFileChooserCaption = "Certificate authorities";
inline constexpr const char* kCaFileChooserFilter = "Certificates (*.crt *.pem);;All Files (*)";
inline constexpr const char* kConnectButton = "Connect";
// The entries of the connection type list.
inline constexpr const char* kLocalHost = "Local Host";
inline constexpr const char* kRemoteServer = "Remote Server";
inline constexpr const char* kServiceEntry = "Service";
inline constexpr const char* kServiceLabel = "Service:";
inline constexpr const char* kPortLabel = "Port:";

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
// One reason the server refused statements, in plain words first: "no
// permission to read: permission denied for view ... (60 statements,
// SQLSTATE 42501)", "timed out (statement_timeout): ...".
std::string StatementFailureReason(const db::StatementFailure& failure);
// "<subject> analysis incomplete: the server refused 60 statements": the
// message of a run whose statements failed, with one reason a line as its detail.
std::string AnalysisIncomplete(const std::string& subject, const db::FailureLog& failures);
std::string FailureReasons(const db::FailureLog& failures);
// Its log line: the message with the reasons after it, on one line.
std::string AnalysisIncompleteLog(const std::string& subject, const db::FailureLog& failures);
// "Clients: 12,345 of 100,000": the progress of a run.
std::string Progress(const std::string& name, long long done, long long total);
// "12,345": a count with its thousands grouped.
std::string Grouped(long long value);
// The counts beside the result list.
std::string ListCounts(long long rows, long long errors, bool completeWithoutErrors);

// ---- Object ID -----------------------------------------------------------------
inline constexpr const char* kObjectIdCaption = "Invalid ObjectID";
inline constexpr const char* kObjectIdLabel = "Object ID:";
inline constexpr const char* kSubmitButton = "Submit";
inline constexpr const char* kInternalErrorButton = "Internal Error";
inline constexpr const char* kNoIdTyped = "Please input a correct object ID!";
inline constexpr const char* kIdNotFound = "Can Not find the ID, re-input again!";
// "Invalid object ID: <id> to analyze", the ID on one line.
std::string InvalidObjectIdLog(const std::string& typedId);

// ---- Delegated administrator ---------------------------------------------------
inline constexpr const char* kDelegatedCaption = "Delegated Administrator";
inline constexpr const char* kAnalyzeButton = "Analyze";
// The titles of the role list.
inline constexpr const char* kRoleIdTitle = "ObjectID";
inline constexpr const char* kRolePathTitle = "ObjectPath";
inline constexpr const char* kRoleNameTitle = "Name";
inline constexpr const char* kChooseRole = "Please choose a Delegated Role!";

// ---- Repair script -------------------------------------------------------------
// The script file's choices in the Save Script dialog.
inline constexpr const char* kSqlFiles = "Sql Files (*.sql)";
inline constexpr const char* kAllFiles = "All Files (*.*)";
inline constexpr const char* kNothingToFix = "No need to fix DB!";
inline constexpr const char* kFixSucceeded = "Fix DB Successfully!";
inline constexpr const char* kFixFailed = "Fix DB Failed!";
// Cancel stopped the script before its COMMIT: message and log line.
inline constexpr const char* kFixCancelled = "Fix DB cancelled: nothing was changed";
// "Repair: running 12 statements". The script goes to the server as one
// request, whose statements answer together at its end: which of them runs
// cannot be told.
std::string RepairRunning(long long statements);
// While the server commits what a preview showed.
inline constexpr const char* kRepairCommitting = "Repair: committing";
// "Repair: waiting for a lock on "References" held by process 4711
// (application "vxpolicyd", 00:00:12)"; `name` is the command ("Repair",
// "Restore").
std::string WaitingForLock(const std::string& name, const std::string& what, const std::string& holderPid,
                           const std::string& application, long long seconds);
inline constexpr const char* kSaveScriptFailed = "Failed to save script to a file";
// "Fix DB:\r\n<script>Successfully" and "...Failed".
std::string FixLog(const std::string& script, bool succeeded);
// "Fix DB:\r\n<script>Ended its own transaction: part of it may have taken
// effect", for a script that ended the transaction it was run in.
std::string FixEndedLog(const std::string& script);
// What `button` ("Repair") says of a script that ended its own transaction.
std::string ScriptEndedTransaction(const std::string& button);
// The detail: which statement, by the server's own command tag.
std::string ScriptEndedTransactionDetail(const std::string& commandTag, int statement);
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

// ---- Preview Repair dialog -----------------------------------------------------
inline constexpr const char* kPreviewCaption = "Preview Repair";
// The two columns before the analysis' own: the change and the run of a line.
inline constexpr const char* kChangeTitle = "Change";
inline constexpr const char* kRunTitle = "Run";
inline constexpr const char* kRunBefore = "before";
inline constexpr const char* kRunAfter = "after";
inline constexpr const char* kNextScriptLabel = "Repair script after the repair:";
inline constexpr const char* kCommitButton = "&Commit";
inline constexpr const char* kRollBackButton = "&Roll Back";

// ---- Export --------------------------------------------------------------------
// The file's choices in the Export Findings dialog.
inline constexpr const char* kCsvFiles = "CSV Files (*.csv)";
inline constexpr const char* kJsonFiles = "JSON Files (*.json)";
inline constexpr const char* kExportFailed = "Failed to export findings to a file";
// "Export findings to <path> successfully".
std::string ExportLog(const std::string& path);

// ---- Filter restore ------------------------------------------------------------
inline constexpr const char* kCatProFilterCaption = "Cats & Pros Filter";
inline constexpr const char* kGenerateScriptButton = "Generate Script";
inline constexpr const char* kRestoreButton = "Restore";
inline constexpr const char* kProtocolFilterUnsupported =
    "Sorry, currently don't support Protocol Filter analyze.";
inline constexpr const char* kConfirmRestore = "Are you sure to restore these selected items?";
inline constexpr const char* kRestored = "Successfully restored the selected items";
inline constexpr const char* kGenerateFailed = "Failed while generating script";
// Cancel stopped a Restore before its COMMIT (message and log line), or a
// Generate Script before its end.
inline constexpr const char* kRestoreCancelled = "Restore cancelled: nothing was changed";
inline constexpr const char* kGenerateCancelled = "Generate Script cancelled: no statements were added";
// "Restore: adding 2 categories to 3 category sets".
std::string RestoreRunning(std::size_t categories, std::size_t sets);
inline constexpr const char* kSelectMissedFirst = "Select the missed categories to restore first.";
inline constexpr const char* kRestoreChangesNoSet =
    "Restore changes no category set: the main list shows none.";
// "Failed while adding Category <c> to CategorySet <s> with Disposition <d>".
std::string RestoreFailed(const std::string& category, const std::string& set,
                          const std::string& disposition);
// "Category set 301: Office" (without a name: "Category set 301").
std::string SetHeading(const std::string& setObjectId, const std::string& setName);
// "301, 305, 312": category sets named in a line or a tooltip.
std::string SetList(const std::vector<std::string>& sets);
// The line above the filter list: the category sets a Restore changes, the
// first twelve in list order named and the rest counted ("... (14): 301, ..., 312 and 2 more").
std::string RestoreTargetsLine(const std::vector<std::string>& sets);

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

// ---- File dialogs --------------------------------------------------------------
// "Fix.sql already exists.\nDo you want to replace it?".
std::string FileExistsQuestion(const std::string& fileName);

// ---- About box and help window -------------------------------------------------
// "About Kestrane".
std::string AboutCaption(const std::string& programName);
// "Kestrane, Version 1.4.0".
std::string AboutVersion(const std::string& programName, const std::string& version);
inline constexpr const char* kAboutLine =
    "Checks and repairs the reference bookkeeping of the policy database.";
// "Kestrane Help".
std::string HelpCaption(const std::string& programName);
inline constexpr const char* kHelpBack = "Back";
inline constexpr const char* kHelpForward = "Forward";
inline constexpr const char* kHelpHome = "Home";

// ---- Hints and names for keyboard and screen-reader users ----------------------
// The empty result list says what to do next.
inline constexpr const char* kHintNotConnected = "Not connected. Choose Database > Connect...";
inline constexpr const char* kHintConnected = "Connected. Choose an analysis in the Analyze menu.";
// Why Database backup and Database restore are disabled on a remote connection.
inline constexpr const char* kBackupLocalOnly =
    "Backup and restore work on the policy database of this host only";
// The backup file dialog's choices and suggested name ("vxpolicy-2026-12-16.backup").
inline constexpr const char* kBackupFiles = "Backup Files (*.backup)";
std::string SuggestedBackupName(const std::string& database, const std::string& isoDate);
// What the controls of the windows are called for a screen reader.
inline constexpr const char* kNameResultList = "Findings";
inline constexpr const char* kNameScriptPane = "Script statements";
inline constexpr const char* kNameLogPane = "Log";
inline constexpr const char* kNameStatusConnection = "Connection";
inline constexpr const char* kNameStatusMode = "View mode";
inline constexpr const char* kNameStatusFilter = "Filter";
inline constexpr const char* kNameStatusActivity = "Activity";
inline constexpr const char* kNameListCounts = "List counts";
inline constexpr const char* kNameProgress = "Progress";
inline constexpr const char* kNameHelpPage = "Help page";
inline constexpr const char* kNameConnectionType = "Connection type";
inline constexpr const char* kNameUserName = "User name";
inline constexpr const char* kNamePassword = "Password";
inline constexpr const char* kNameEncryption = "Encryption";
inline constexpr const char* kNameCaFile = "CA file";
inline constexpr const char* kNamePort = "Port";
inline constexpr const char* kNameService = "Service";
inline constexpr const char* kNameConnectProblem = "Why Connect was refused";
inline constexpr const char* kNameExplanation = "Explanation of the selected row";
inline constexpr const char* kNameObjectId = "Object ID";
inline constexpr const char* kNameRoleList = "Delegated roles";
inline constexpr const char* kNameFilterList = "Categories missing from the set";
inline constexpr const char* kNamePreviewRows = "Changed rows";
inline constexpr const char* kNameNextScript = "Script after this repair";
// The tooltip of an address part over 255.
inline constexpr const char* kAddressPartOverLimit = "A part of an address is a number from 0 to 255.";
// "Server IP, part 1 of 4".
std::string AddressPartName(int part, int parts);
inline constexpr const char* kCloseButton = "Close";
// The find bar above the result list (Ctrl+F).
inline constexpr const char* kFindLabel = "Find:";
inline constexpr const char* kFindNext = "Next";
inline constexpr const char* kFindPrevious = "Previous";
inline constexpr const char* kFindNoMatch = "No match";
inline constexpr const char* kFindHint = "ObjectID, or part of a name";
inline constexpr const char* kNameFindBar = "Find in the list";
inline constexpr const char* kNameFindClose = "Close the find bar";
// ---- Health check, history and accepted findings --------------------------------
inline constexpr const char* kMenuHealthCheck = "&Health Check";
inline constexpr const char* kMenuAcceptFinding = "Accept Finding...";
inline constexpr const char* kSaveReportButton = "Save &Report...";
inline constexpr const char* kHtmlFiles = "HTML Files (*.html)";
inline constexpr const char* kSaveReportFailed = "Failed to save the report!";
// Asked before Save Report... shows its file dialog: Yes writes the report
// as kestrane-cli check --redact does.
inline constexpr const char* kRedactReportQuestion = "Leave out object names and paths?";
inline constexpr const char* kNoEarlierRun = "no earlier run";
inline constexpr const char* kAcceptFindingCaption = "Accept Finding";
inline constexpr const char* kAcceptReasonLabel = "Why is this finding accepted?";
inline constexpr const char* kAcceptNeedsErrorRow = "Please select the Error rows to accept.";
// "Save report to <path> successfully".
std::string SaveReportLog(const std::string& path);
inline constexpr const char* kHealthCheckProgress = "Health Check";
inline constexpr const char* kHealthCheckComplete = "Health check complete";
inline constexpr const char* kHealthCheckCancelled = "Health check cancelled";
// The status an accepted finding shows in place of "Error".
inline constexpr const char* kAcceptedStatus = "Accepted";
// The status of an error of an object the check's configuration excludes.
inline constexpr const char* kExcludedStatus = "Excluded";
// The marker of an error row that the previous run of its analysis did not have.
inline constexpr const char* kNewMarker = "New";
// "clients: 99,998 checked, 5 errors (2 new, 1 accepted)", and ", 3 excluded"
// after "accepted" when the check's configuration excluded some.
std::string CheckSummaryLine(const std::string& key, long long checked, long long errors, long long fresh,
                             long long accepted, long long excluded = 0);
// "timed out after 30 s": a check that --timeout ended.
std::string CheckTimedOut(int seconds);
// "the check read on 1 of 4 connections (<why>)": a further connection could
// not be opened, so analyses ran one after another.
std::string CheckFewerConnections(int used, int wanted, const std::string& why);
// "3 new, 1 fixed since 12/14 09:12" (the previous run's local time).
std::string ChangesSince(long long fresh, long long fixed, long long previousRunTime);
// "The history file <path> could not be read (<why>); it was set aside as
// <aside> and a new one begun."
std::string HistorySetAside(const std::string& path, const std::string& why, const std::string& aside);
// "The history file <path> could not be read (<why>); it was set aside as
// <aside>, and the next run begins a new one. This run is not recorded."
std::string HistorySetAsideLater(const std::string& path, const std::string& why, const std::string& aside);
// "The history file <path> cannot be used (<why>); this run is not recorded."
std::string HistoryUnusable(const std::string& path, const std::string& why);
// "Accepted finding 4711 of clients: <reason>".
std::string AcceptedLog(const std::string& key, const std::string& objectId, const std::string& reason);
// "Unaccepted finding 4711 of clients".
std::string UnacceptedLog(const std::string& key, const std::string& objectId);

}  // namespace kestrane::texts
