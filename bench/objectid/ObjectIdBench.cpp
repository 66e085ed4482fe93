// Runs the internal error scan and the single object analysis once each on a
// policy database and prints their figures.
//
//   objectid_bench [-h HOST] [-p PORT] -d DBNAME [ID]
//
// ID is the object for the single object analysis (default: the category
// with the smallest ID). Prints "key: value" lines; no assertions.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "tests/support/ScriptedView.h"

using namespace kestrane;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Linux gives ru_maxrss in KiB, and it is a high-water mark for the whole process, so one reading
// at the end covers both runs and cannot be split between them.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The caller takes statementsBefore and start right before the command, and the clock is read
// first here so that printing is not timed. Statements are the growth of the connection's running
// counter: from 300 to 1500 in 0.5 s prints 1200 and 2400 per second. Rows and status come from
// the window's current state, so call this before the next command changes them.
void Report(const char* name, kestrane::CKestraneDlg& dlg, long long statementsBefore,
            Clock::time_point start) {
    const double seconds = Seconds(start);
    const long long statements = dlg.Db().StatementsSent() - statementsBefore;
    std::printf("%s.seconds: %.3f\n", name, seconds);
    std::printf("%s.statements: %lld\n", name, statements);
    std::printf("%s.statements_per_second: %.0f\n", name, seconds > 0 ? statements / seconds : 0.0);
    std::printf("%s.rows: %d\n", name, dlg.ResultList().RowCount());
    std::printf("%s.status: %s\n", name, dlg.StatusPanes()[3].c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname;
    std::string id;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An option given last, without its value, fails this test and, because of its dash, the
        // next one too, so it ends in the usage message. So does a second ID.
        if ((word == "-h" || word == "-p" || word == "-d") && i + 1 < argc) {
            (word == "-h" ? host : word == "-p" ? port : dbname) = argv[++i];
        } else if (id.empty() && word[0] != '-') {
            id = word;
        } else {
            std::fprintf(stderr, "usage: objectid_bench [-h HOST] [-p PORT] -d DBNAME [ID]\n");
            return 2;
        }
    }
    if (dbname.empty()) {
        std::fprintf(stderr, "usage: objectid_bench [-h HOST] [-p PORT] -d DBNAME [ID]\n");
        return 2;
    }

    // Declared before dlg, which is built on it, so that it is destroyed after dlg.
    kestrane::CScriptedView view;
    kestrane::CKestraneDlg dlg(view, "/dev/null");
    dlg.OnInitDialog();
    db::Connection connection = db::Connection::Open({host, port, "", "", dbname, "postgres", ""});
    if (!connection.Ok()) {
        std::fprintf(stderr, "objectid_bench: could not connect: %s\n", connection.ErrorMessage().c_str());
        return 2;
    }
    dlg.AttachConnection(std::move(connection), kestrane::ConnectionType::LocalHost,
                         "Connected to LocalHost");
    dlg.OnCommand(kestrane::cmd::kExpertMode);
    // An aggregate without grouping returns exactly one row, so row 0 exists even when there are
    // no categories. This lookup runs before the counters are read and stays out of both runs'
    // figures.
    if (id.empty()) {
        const db::Result first =
            dlg.Db().Query(db::Sql("select min(\"ObjectID\") from \"View_VTX_Categories\""));
        id = first.Text(0, 0);
    }

    // Has to be set before the command is sent, as it acts for the user in the dialog.
    view.objectIdDialog = [](kestrane::CObjectIDDlg& dialog) { dialog.OnInternalError(); };
    long long before = dlg.Db().StatementsSent();
    Clock::time_point start = Clock::now();
    dlg.OnCommand(kestrane::cmd::kObjectId);
    Report("internal_errors", dlg, before, start);

    view.objectIdDialog = [id](kestrane::CObjectIDDlg& dialog) {
        dialog.OnEditChange(id);
        dialog.OnSubmit();
    };
    // Both starting points are taken again, otherwise the second report would include the scan's
    // statements and time.
    before = dlg.Db().StatementsSent();
    start = Clock::now();
    dlg.OnCommand(kestrane::cmd::kObjectId);
    std::printf("object.id: %s\n", id.c_str());
    Report("object", dlg, before, start);

    std::printf("peak_rss_kib: %ld\n", PeakRssKiB());
    // Messages are printed but leave the exit code at 0; 2 means bad arguments or no connection.
    for (const std::string& message : view.messages) std::printf("message: %s\n", message.c_str());
    return 0;
}
