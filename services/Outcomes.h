// How the commands that end in a message ended, as values: the front ends
// take their messages, status texts and exit statuses from them, never from
// the message texts.
#pragma once

namespace kestrane {

// Service: a named entry of the client library's connection service file.
enum class ConnectionType { NotSet, LocalHost, RemoteServer, Service };

// How the last Connect command ended.
enum class ConnectOutcome {
    AlreadyConnected,  // "Dababase is connected"
    Cancelled,         // the dialog was left without a connection
    Connected,         // the connection is open (its log line may still have failed)
    Failed,            // "Connect vardel database failed!"
};

// How the ObjectID command ended.
enum class ObjectIdOutcome {
    NotConnected,    // "Please connect database firstly!"
    Cancelled,       // the dialog was closed without a choice
    NoId,            // "Please input a correct object ID!"
    LookupFailed,    // "Database exception!"
    NotFound,        // "Can Not find the ID, re-input again!"
    ConnectionLost,  // the connection broke during the lookup
    Accepted,        // the ID names an object (the analysis is still to run)
    Analysed,        // an analysis ran; how it ended is the run's end
};

enum class RepairOutcome {
    NotConnected,        // "Please connect database firstly!"
    NothingToFix,        // "No need to fix DB!": the pane holds no statement
    Refused,             // the script holds transaction control or a NUL byte; nothing was sent
    Committed,           // the server committed the whole script
    CommittedLogFailed,  // committed, but its log line could not be written (the user was told)
    Failed,              // nothing of the script took effect
    Cancelled,           // Cancel stopped it before its COMMIT: nothing of it took effect
    // A statement of the script ended the transaction Repair began (the
    // server's command tags said so): part of it may have taken effect.
    EndedItsOwnTransaction,
};

enum class RepairPreviewOutcome {
    NotConnected,        // "Please connect database firstly!"
    NothingToFix,        // "No need to fix DB!": the pane holds no statement
    Refused,             // transaction control or a NUL byte in the script; nothing was sent
    NoAnalysis,          // no completed Clients, Category/Protocol or Filters run to compare with
    Failed,              // the script failed, as Repair reports it; nothing took effect
    AnalysisStopped,     // the re-run did not complete (cancelled, a failed statement, lost); rolled back
    RolledBack,          // Roll Back or the dialog closed; nothing took effect
    TimedOut,            // the dialog stayed open past its time limit; rolled back
    Committed,           // the previewed transaction was committed
    CommittedLogFailed,  // committed, but its log line could not be written (the user was told)
    CommitFailed,        // the COMMIT failed; nothing took effect
    // A statement of the script ended the previewed transaction: part of the
    // script may have taken effect, and there is nothing left to roll back.
    EndedItsOwnTransaction,
};

enum class DatabaseToolOutcome {
    NoInstallation,  // no usable installation directory: nothing was started
    Cancelled,       // the file dialog was cancelled
    Declined,        // the administrator answered No to replacing the database
    Succeeded,       // the tool ended with exit code 0
    Failed,          // the tool could not start or ended with another code
    Stopped,         // Cancel stopped the tool before its work took effect
};

}  // namespace kestrane
