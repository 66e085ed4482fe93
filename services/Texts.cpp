/*
 * Builds the messages that vary with their data by setting names, counts and reasons between fixed
 * words. The functions keep no state and return a new string, so they can be called in any order;
 * ChangesSince alone also depends on the local time zone. Larger texts are put together from
 * smaller ones: counts pass through Grouped, and each failure reason through
 * StatementFailureReason, both for the detail with one reason a line and for the log text. Several
 * optional parts, such as an SSL mode, an SQLSTATE or a tool's step, are left out together with
 * their punctuation when they are empty.
 */
#include "services/Texts.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "db/Connection.h"

namespace kestrane::texts {

std::string ConnectedRemote(const std::string& address, const std::string& encryption) {
    return "Connected to " + address + " (" + encryption + ")";
}

// The inUse flag decides first, so a protocol name left in an unused TlsInfo is never shown.
std::string EncryptionText(const db::TlsInfo& tls) {
    if (!tls.inUse) return kNotEncrypted;
    // An encrypted connection whose protocol name is empty still reads "TLS", so the text is never
    // blank.
    std::string protocol = tls.protocol.empty() ? "TLS" : tls.protocol;
    // "TLSv1.3" reads "TLS 1.3".
    if (protocol.starts_with("TLSv")) protocol = "TLS " + protocol.substr(4);
    return protocol;
}

std::string ConnectionInfo(const std::string& host, const std::string& port, const std::string& database,
                           const std::string& user, const std::string& serverVersion,
                           const std::string& sslMode, const db::TlsInfo& tls) {
    std::string text = "Server: " + host + ", port " + port + "\n";
    text += "Database: " + database + ", user " + user + "\n";
    text += "Server version: " + serverVersion + "\n";
    text += "Encryption: " + EncryptionText(tls);
    // The mode is shown for unencrypted connections too, as in "Encryption: not encrypted (sslmode
    // prefer)", which tells what was asked for beside what came of it.
    if (!sslMode.empty()) text += " (sslmode " + sslMode + ")";
    text += "\n";
    // Cipher, key size and certificate subject describe a TLS session, so an unencrypted
    // connection ends with the encryption line.
    if (!tls.inUse) return text;
    text += "Cipher: " + tls.cipher;
    if (!tls.keyBits.empty()) text += " (" + tls.keyBits + " bits)";
    text += "\n";
    // Unlike the key size, this line stays when its value is empty and reads "unknown".
    text +=
        "Certificate subject: " + (tls.peerSubject.empty() ? std::string("unknown") : tls.peerSubject) + "\n";
    return text;
}

std::string Connecting(const std::string& where) { return "Connecting to " + where + "..."; }

std::string LogNotWritten(const std::string& path, const std::string& why) {
    return "The log file " + path + " could not be written: " + why + ".";
}

std::string ObjectIdSubject(const std::string& objectId) { return "ObjectID: " + objectId; }

std::string DelegatedSubject(const std::string& roleName) {
    return "Delegated Administrator \"" + roleName + "\"";
}

std::string AnalysisComplete(const std::string& subject) { return subject + " analyzed complete"; }

std::string AnalysisCancelled(const std::string& subject) { return subject + " analysis cancelled"; }

namespace {
// Only a count of exactly 1 takes the singular: 0 gives "0 statements" and 1200 gives "1,200
// statements".
std::string Statements(long long count) {
    return Grouped(count) + (count == 1 ? " statement" : " statements");
}
}  // namespace

// Puts a plain cause chosen by SQLSTATE before the server's own message, then the count and the
// code in parentheses. A code that is not singled out here gets the general wording, so no failure
// goes without a cause.
std::string StatementFailureReason(const db::StatementFailure& failure) {
    std::string plain;
    // This code does not tell a timeout from a cancel, so the text names both.
    if (failure.sqlState == db::kStatementTimeout) {
        plain = "timed out (statement_timeout or a cancel from outside): ";
    } else if (failure.sqlState == db::kInsufficientPrivilege) {
        plain = "no permission to read: ";
    } else {
        plain = "the server refused: ";
    }
    std::string text = plain + failure.message + " (" + Statements(failure.count);
    // Without a code the parentheses hold the count alone, as in "(1 statement)".
    if (!failure.sqlState.empty()) text += ", SQLSTATE " + failure.sqlState;
    return text + ")";
}

std::string AnalysisIncomplete(const std::string& subject, const db::FailureLog& failures) {
    return subject + " analysis incomplete: the server refused " + Statements(failures.Total()) +
           "; the rows that depended on them show \"Error\", and the run is not kept in the history";
}

std::string FailureReasons(const db::FailureLog& failures) {
    std::string text;
    for (const db::StatementFailure& failure : failures.Reasons()) {
        // The line break goes before every reason but the first, so the text neither begins nor
        // ends with an empty line. A log without reasons gives an empty string.
        if (!text.empty()) text += '\n';
        text += StatementFailureReason(failure);
    }
    return text;
}

std::string AnalysisIncompleteLog(const std::string& subject, const db::FailureLog& failures) {
    std::string text = subject + " analysis incomplete: " + Statements(failures.Total()) + " failed";
    // The separator also opens the parenthesis: the first reason is preceded by " (" and each
    // later one by "; ".
    const char* separator = " (";
    for (const db::StatementFailure& failure : failures.Reasons()) {
        text += separator + StatementFailureReason(failure);
        separator = "; ";
    }
    // The parenthesis was opened only if there was a reason, so it is closed on the same
    // condition.
    return failures.Reasons().empty() ? text : text + ")";
}

// Takes the sign off before grouping and puts it back afterwards. Left in the digits it would
// count as one of them, and -123456 would come out as "-,123,456".
std::string Grouped(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so an insertion does not shift the positions still to come. For
    // 1234567 commas go in at 4 and then 1, giving "1,234,567"; for 123456 one goes in at 3 and
    // the loop ends at 0, so no comma leads. The index is signed because it starts below zero for
    // one or two digits.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return value < 0 ? "-" + digits : digits;
}

std::string Progress(const std::string& name, long long done, long long total) {
    return name + ": " + Grouped(done) + " of " + Grouped(total);
}

// The flag decides the wording, not the error count: when it is set, `errors` is not looked at. A
// caller passes false for a list whose analysis did not finish, so that zero errors are not
// reported as "No errors found".
std::string ListCounts(long long rows, long long errors, bool completeWithoutErrors) {
    const std::string shown = Grouped(rows) + " rows";
    if (completeWithoutErrors) return shown + ". No errors found";
    return shown + ", " + Grouped(errors) + " errors";
}

std::string InvalidObjectIdLog(const std::string& typedId) {
    // A line break typed into the ID is written as \r or \n: one log line.
    std::string line = "Invalid object ID: ";
    for (const char c : typedId) {
        if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line + " to analyze";
}

// The result word follows the script with nothing between them, so whether it stands on its own
// line depends on how the script ends.
std::string FixLog(const std::string& script, bool succeeded) {
    return "Fix DB:\r\n" + script + (succeeded ? "Successfully" : "Failed");
}

std::string FixEndedLog(const std::string& script) {
    return "Fix DB:\r\n" + script + "Ended its own transaction: part of it may have taken effect";
}

std::string ScriptEndedTransaction(const std::string& button) {
    return "The script ended the transaction that " + button +
           " ran it in, so it did not run as one transaction: part of it may have taken effect. Check "
           "the database before you run the script again.";
}

std::string ScriptEndedTransactionDetail(const std::string& commandTag, int statement) {
    // An empty tag means no single statement can be named, so the statement number is not used.
    if (commandTag.empty()) return "the server left the session outside any transaction after the script";
    return "the server answered " + commandTag + " to statement " + std::to_string(statement) +
           " of the script";
}

std::string RepairRunning(long long statements) {
    return "Repair: running " + Grouped(statements) + (statements == 1 ? " statement" : " statements");
}

std::string WaitingForLock(const std::string& name, const std::string& what, const std::string& holderPid,
                           const std::string& application, long long seconds) {
    char clock[32];
    // For 3725 seconds this gives 01:02:05. Hours are not wrapped into days and take more than two
    // digits from 100 on; snprintf keeps the text within the buffer.
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return name + ": waiting for a lock on " + what + " held by process " + holderPid + " (application \"" +
           application + "\", " + clock + ")";
}

std::string SaveScriptLog(const std::string& path) { return "Save script to " + path + "successfully"; }

std::string PreviewCountdown(long long secondsLeft) {
    // A countdown read after its end stays at 0:00; without the limit, -5 would be printed as
    // "0:-5".
    const long long seconds = secondsLeft < 0 ? 0 : secondsLeft;
    char text[64];
    std::snprintf(text, sizeof text, "Rolls back by itself in %lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string ExportLog(const std::string& path) { return "Export findings to " + path + " successfully"; }

std::string RestoreRunning(std::size_t categories, std::size_t sets) {
    // Picks singular or plural for each count by itself, as in "adding 1 category to 3 category
    // sets".
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return Grouped(static_cast<long long>(n)) + " " + (n == 1 ? one : many);
    };
    return "Restore: adding " + count(categories, "category", "categories") + " to " +
           count(sets, "category set", "category sets");
}

std::string RestoreFailed(const std::string& category, const std::string& set,
                          const std::string& disposition) {
    return "Failed while adding Category " + category + " to CategorySet " + set + " with Disposition " +
           disposition;
}

std::string SetHeading(const std::string& setObjectId, const std::string& setName) {
    std::string heading = "Category set " + setObjectId;
    if (!setName.empty()) heading += ": " + setName;
    return heading;
}

std::string SetList(const std::vector<std::string>& sets) {
    std::string list;
    for (const std::string& set : sets) {
        // A comma is added only once the list has text, so one set stands alone and no sets give
        // an empty string.
        if (!list.empty()) list += ", ";
        list += set;
    }
    return list;
}

std::string RestoreTargetsLine(const std::vector<std::string>& sets) {
    if (sets.empty()) return kRestoreChangesNoSet;
    // The sets the line names before it only counts the rest.
    constexpr std::size_t kSetsNamed = 12;
    const std::string line =
        "Restore adds the selected categories to every category set of the main list that lacks them (" +
        std::to_string(sets.size()) + "): ";
    // Twelve sets are all named. With thirteen, the first twelve are named and "and 1 more"
    // follows, while the number in parentheses still gives the full thirteen.
    if (sets.size() <= kSetsNamed) return line + SetList(sets);
    const std::vector<std::string> named(sets.begin(),
                                         sets.begin() + static_cast<std::ptrdiff_t>(kSetsNamed));
    return line + SetList(named) + " and " + std::to_string(sets.size() - kSetsNamed) + " more";
}

std::string ConfirmDatabaseRestore(const std::string& path) {
    return "Replace the policy database with the backup in " + path +
           "? Changes made since that backup are lost.";
}

// The reason is used only on failure; on success it is ignored, whatever it holds.
std::string SaveLog(const std::string& path, bool succeeded, const std::string& reason) {
    return "Save vardel database to " + path + (succeeded ? " successfully." : " failed. " + reason);
}

std::string RestoreLog(const std::string& path, bool succeeded, const std::string& reason) {
    // Follows SaveLog: the reason appears only after "failed."
    return "Restore vardel database from " + path + (succeeded ? " successfully." : " failed. " + reason);
}

std::string FileExistsQuestion(const std::string& fileName) {
    return fileName + " already exists.\nDo you want to replace it?";
}

std::string AboutCaption(const std::string& programName) { return "About " + programName; }

std::string AboutVersion(const std::string& programName, const std::string& version) {
    return programName + ", Version " + version;
}

std::string HelpCaption(const std::string& programName) { return programName + " Help"; }

std::string SuggestedBackupName(const std::string& database, const std::string& isoDate) {
    return database + "-" + isoDate + ".backup";
}

std::string AddressPartName(int part, int parts) {
    return "Server IP, part " + std::to_string(part) + " of " + std::to_string(parts);
}

std::string ToolProgress(bool backup, long long elapsedSeconds, const std::string& step) {
    const long long hours = elapsedSeconds / 3600;
    const long long minutes = elapsedSeconds / 60 % 60;
    const long long seconds = elapsedSeconds % 60;
    // Pads to two digits; the minutes and seconds passed here are already below 60.
    const auto twoDigits = [](long long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    // Hours appear only once there are some, and only then are the minutes padded: 7 seconds read
    // "0:07", 599 read "9:59" and 3725 read "1:02:05".
    const std::string elapsed =
        hours > 0 ? std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds)
                  : std::to_string(minutes) + ":" + twoDigits(seconds);
    std::string text = std::string(backup ? "Database backup" : "Database restore") + " (" + elapsed + ")";
    // The colon comes with the step, so a tool that has not reported one yet shows just its name
    // and time.
    if (!step.empty()) text += ": " + step;
    return text;
}

std::string CheckSummaryLine(const std::string& key, long long checked, long long errors, long long fresh,
                             long long accepted) {
    return key + ": " + Grouped(checked) + " checked, " + Grouped(errors) +
           (errors == 1 ? " error" : " errors") + " (" + Grouped(fresh) + " new, " + Grouped(accepted) +
           " accepted)";
}

std::string CheckFewerConnections(int used, int wanted, const std::string& why) {
    return "the check read on " + std::to_string(used) + " of " + std::to_string(wanted) + " connections (" +
           why + ")";
}

std::string ChangesSince(long long fresh, long long fixed, long long previousRunTime) {
    // The previous run's time is taken as a time_t, and localtime_r fills the local tm here
    // instead of a buffer shared by the whole process.
    const auto when = static_cast<std::time_t>(previousRunTime);
    std::tm local{};
    char stamp[32] = "";
    // If the conversion fails, strftime is not called. If strftime returns 0, the buffer's
    // contents are unspecified, so the stamp is emptied before it is used as a string; the line
    // then ends after "since".
    if (localtime_r(&when, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%m/%d %H:%M", &local) == 0)
        stamp[0] = '\0';
    return Grouped(fresh) + " new, " + Grouped(fixed) + " fixed since " + stamp;
}

std::string SaveReportLog(const std::string& path) { return "Save report to " + path + " successfully"; }

std::string HistorySetAside(const std::string& path, const std::string& why, const std::string& aside) {
    return "The history file " + path + " could not be read (" + why + "); it was set aside as " + aside +
           " and a new one begun.";
}

std::string HistorySetAsideLater(const std::string& path, const std::string& why, const std::string& aside) {
    return "The history file " + path + " could not be read (" + why + "); it was set aside as " + aside +
           ", and the next run begins a new one. This run is not recorded.";
}

std::string HistoryUnusable(const std::string& path, const std::string& why) {
    return "The history file " + path + " cannot be used (" + why + "); this run is not recorded.";
}

std::string AcceptedLog(const std::string& key, const std::string& objectId, const std::string& reason) {
    return "Accepted finding " + objectId + " of " + key + ": " + reason;
}

std::string UnacceptedLog(const std::string& key, const std::string& objectId) {
    return "Unaccepted finding " + objectId + " of " + key;
}

}  // namespace kestrane::texts
