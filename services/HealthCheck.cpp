#include "services/HealthCheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "analyses/DelegatedWalk.h"
#include "db/Transaction.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/AnalysisCatalog.h"
#include "services/Roles.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane {
namespace {

constexpr const char* kDelegatedPrefix = "delegated:";
// The single object analysis of one object: not part of a check, kept in the
// history under its object.
constexpr const char* kObjectPrefix = "object:";

// The check's progress: analyses ended of the analyses it runs. Their
// number is known before the first one starts; the objects of a part are
// not (a later pass lists its own), and parts run side by side, so a sum
// of their objects would grow and shrink under the bar.
class SharedProgress {
  public:
    SharedProgress(analyses::FindingSink& outer, std::size_t parts)
        : m_outer(outer), m_total(static_cast<long long>(parts)) {}
    void Start() {
        const std::lock_guard lock(m_mutex);
        m_outer.Pass("analyses");
        m_outer.Progress(m_done, m_total);
    }
    void PartEnded() {
        const std::lock_guard lock(m_mutex);
        m_outer.Progress(++m_done, m_total);
    }

  private:
    analyses::FindingSink& m_outer;
    std::mutex m_mutex;
    long long m_done = 0;
    long long m_total;
};

// Keeps the findings of one part; its own progress counts toward the
// check's only when it ends.
class PartSink : public analyses::FindingSink {
  public:
    void Add(analyses::Finding finding) override { findings.push_back(std::move(finding)); }
    void Progress(long long, long long) override {}

    std::vector<analyses::Finding> findings;
};

// The first line of a library's message, for a line of its own.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The parts of one check, run side by side on several connections that all
// read the snapshot the session's connection exported. Each connection takes
// the next part not yet taken until none is left; each part keeps its own
// findings, so the check's findings come out in the fixed order of its parts
// whichever connection ran which. A part that ends cancelled or on a lost
// connection stops them all: the flag every connection and context watches
// is raised, and the statement each one runs is cancelled on the server.
class SideBySide {
  public:
    SideBySide(analyses::AnalysisContext& ctx, std::vector<CheckPart>& parts,
               const std::vector<analyses::RunEnd (*)(analyses::AnalysisContext&)>& fixedRuns)
        : m_ctx(ctx), m_parts(parts), m_fixedRuns(fixedRuns), m_progress(ctx.Sink(), parts.size()) {}

    // Runs every part on the session's connection and on up to `extra`
    // further connections opened with `parameters`, which import `snapshot`.
    // Returns how many connections ran parts; `why` says why one could not be
    // opened or could not read in the snapshot.
    int Run(const std::vector<std::pair<std::string, std::string>>& parameters, const std::string& snapshot,
            int extra, std::string& why) {
        db::Connection& db = m_ctx.Db();
        // The session's connection stops with the others; Cancel stops it at once as before.
        AddCancelHandle(db);
        db.SetStopFlag(&m_stop);
        m_progress.Start();
        std::vector<std::thread> workers;
        workers.reserve(static_cast<std::size_t>(extra) + 1);
        for (int i = 0; i < extra; ++i)
            workers.emplace_back([this, &parameters, &snapshot] { RunBeside(parameters, snapshot); });
        workers.emplace_back([this, &db] {
            RunOn(db);
            m_finished.fetch_add(1);
        });
        const int running = static_cast<int>(workers.size());
        while (m_finished.load() < running) {
            if (m_ctx.CancelFlag() != nullptr && m_ctx.CancelFlag()->load()) StopAll();
            if (m_stop.load()) CancelAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (std::thread& worker : workers) worker.join();
        db.SetStopFlag(m_ctx.CancelFlag());
        why = m_why;
        return m_connections.load();
    }

    // How the parts ended together: a lost connection wins over Cancel, as
    // it ends more; otherwise Complete, or ListFailed when a part could not
    // read its objects, or StatementsFailed when the server refused
    // statements of a part.
    analyses::RunEnd End() const {
        analyses::RunEnd end = analyses::RunEnd::Complete;
        bool cancelled = false;
        for (const CheckPart& part : m_parts) {
            if (part.end == analyses::RunEnd::ConnectionLost) return analyses::RunEnd::ConnectionLost;
            if (part.end == analyses::RunEnd::Cancelled) cancelled = true;
            if (part.end == analyses::RunEnd::ListFailed) end = analyses::RunEnd::ListFailed;
            if (part.end == analyses::RunEnd::StatementsFailed && end == analyses::RunEnd::Complete)
                end = analyses::RunEnd::StatementsFailed;
        }
        if (m_lost.load()) return analyses::RunEnd::ConnectionLost;
        return cancelled || m_stop.load() ? analyses::RunEnd::Cancelled : end;
    }

    // A part stopped the others: those never begun end as it did.
    void MarkUntaken(analyses::RunEnd end) {
        for (std::size_t i = m_next.load(); i < m_parts.size(); ++i) m_parts[i].end = end;
    }

  private:
    // A further connection: opened, its transaction begun in the exported
    // snapshot, then the parts it takes, then its rollback.
    void RunBeside(const std::vector<std::pair<std::string, std::string>>& parameters,
                   const std::string& snapshot) {
        db::Connection connection = db::Connection::OpenWith(parameters);
        if (connection.Ok() && !m_stop.load()) {
            connection.SetStopFlag(&m_stop);
            AddCancelHandle(connection);
            db::Transaction transaction(connection, {.isolation = db::Isolation::RepeatableRead,
                                                     .readOnly = true,
                                                     .failedReadsGoOn = true,
                                                     .snapshot = snapshot.c_str()});
            if (transaction.Ok()) {
                RunOn(connection);
                transaction.Rollback();
            } else if (!m_stop.load()) {
                NoteFailure(transaction.Begun().Error());
            }
        } else if (!m_stop.load()) {
            NoteFailure(connection.ErrorMessage());
        }
        {
            // Its cancel handle goes before the connection does.
            const std::lock_guard lock(m_mutex);
            std::erase_if(m_cancels, [&connection](const auto& entry) { return entry.first == &connection; });
        }
        m_finished.fetch_add(1);
    }

    // Takes parts until none is left or the check stops.
    void RunOn(db::Connection& connection) {
        bool counted = false;
        while (!m_stop.load()) {
            const std::size_t i = m_next.fetch_add(1);
            if (i >= m_parts.size()) break;
            if (!counted) {
                m_connections.fetch_add(1);
                counted = true;
            }
            CheckPart& part = m_parts[i];
            PartSink sink;
            // Each part keeps the reasons of its own refused statements.
            db::FailureLog* const outer = connection.SetFailureLog(&part.failures);
            analyses::AnalysisContext partContext(connection, true, sink, &m_stop, m_ctx.Source(),
                                                  m_ctx.RunDepth());
            if (i < m_fixedRuns.size()) {
                part.end = m_fixedRuns[i](partContext);
            } else {
                const std::string roleId = part.key.substr(std::string(kDelegatedPrefix).size());
                part.end = analyses::AnalyzeDelegatedRole(partContext, roleId);
            }
            connection.SetFailureLog(outer);
            part.findings = std::move(sink.findings);
            m_progress.PartEnded();
            if (part.end == analyses::RunEnd::ConnectionLost) m_lost.store(true);
            if (part.end == analyses::RunEnd::Cancelled || part.end == analyses::RunEnd::ConnectionLost)
                StopAll();
        }
    }

    void AddCancelHandle(db::Connection& connection) {
        const std::lock_guard lock(m_mutex);
        m_cancels.emplace_back(&connection, db::CancelHandle(connection));
    }
    void StopAll() { m_stop.store(true); }
    // Cancels the statement each connection runs, once.
    void CancelAll() {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_cancelled = true;
        for (const auto& [connection, handle] : m_cancels) (void)handle.Cancel();
    }
    void NoteFailure(const std::string& why) {
        const std::lock_guard lock(m_mutex);
        if (m_why.empty()) m_why = FirstLine(why);
    }

    analyses::AnalysisContext& m_ctx;
    std::vector<CheckPart>& m_parts;
    const std::vector<analyses::RunEnd (*)(analyses::AnalysisContext&)>& m_fixedRuns;
    SharedProgress m_progress;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lost{false};
    std::atomic<std::size_t> m_next{0};
    std::atomic<int> m_finished{0};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::pair<const db::Connection*, db::CancelHandle>> m_cancels;
    bool m_cancelled = false;
    std::string m_why;
};

// How many connections may read the parts: one per analysis (the delegated
// walks of all roles count as one), no more than `limit` when it is set.
int WantedConnections(const std::vector<CheckPart>& parts, std::size_t fixed, int limit) {
    int wanted = static_cast<int>(fixed) + (parts.size() > fixed ? 1 : 0);
    if (limit > 0) wanted = std::min(wanted, limit);
    return wanted;
}

// Runs every part inside one snapshot on the worker thread. The session's
// connection begins a read-only repeatable-read transaction and exports its
// snapshot; further connections made with the same parameters read inside
// it beside the session's, so the parts see one state of the database
// whichever connection reads them. A failed statement is taken back to the
// savepoint alone, so it costs only what depended on it, in whichever part it
// failed. When no further connection can be opened (or the snapshot cannot be
// exported) the parts run one after another on the session's connection, as
// a repair preview's re-run does.
analyses::RunEnd RunParts(analyses::AnalysisContext& ctx, std::vector<CheckPart>& parts,
                          const CheckOptions& options, CheckConnections& connections) {
    db::Connection& db = ctx.Db();
    const db::TransactionOptions snapshotRead{.isolation = db::Isolation::RepeatableRead, .readOnly = true};
    db::Transaction snapshot(db, snapshotRead);
    if (!snapshot.Ok()) return ctx.ListFailure();
    std::string exported;
    if (options.connections != 1) {
        std::string why;
        exported = snapshot.ExportSnapshot(why);
        if (exported.empty()) {
            connections.why = FirstLine(why);
            // The refused export aborted the transaction: begin it again.
            snapshot.Rollback();
            if (ctx.Stopped()) return ctx.StopReason();
            snapshot = db::Transaction(db, snapshotRead);
            if (!snapshot.Ok()) return ctx.ListFailure();
        }
    }
    // Taken back to, after every failed read; let go before the rollback.
    if (!db.HoldReadStart().CommandOk()) return ctx.ListFailure();
    const std::unique_ptr<db::Connection, void (*)(db::Connection*)> readStart(
        &db, [](db::Connection* held) { held->LetGoReadStart(); });

    std::vector<analyses::RunEnd (*)(analyses::AnalysisContext&)> fixedRuns;
    for (const CatalogEntry& analysis : AnalysisCatalog()) {
        if (options.only &&
            std::find(options.only->begin(), options.only->end(), analysis.key) == options.only->end())
            continue;
        parts.push_back({analysis.key, analysis.info, analysis.subject, {}, analyses::RunEnd::Complete});
        fixedRuns.push_back(analysis.run);
    }
    std::vector<DelegatedRole> roles;
    bool rolesRead = true;
    if (options.delegated) {
        rolesRead = ReadDelegatedRoles(db, roles);
        if (ctx.Stopped()) return ctx.StopReason();
        for (const DelegatedRole& role : roles) {
            parts.push_back({kDelegatedPrefix + role.objectId,
                             &analyses::kDelegatedInfo,
                             texts::DelegatedSubject(role.name),
                             {},
                             analyses::RunEnd::Complete});
        }
    }

    connections.wanted = WantedConnections(parts, fixedRuns.size(), options.connections);
    const int extra = exported.empty() ? 0 : connections.wanted - 1;
    SideBySide sideBySide(ctx, parts, fixedRuns);
    {
        std::vector<std::pair<std::string, std::string>> parameters;
        if (extra > 0) parameters = db.Parameters();
        std::string why;
        connections.used = sideBySide.Run(parameters, exported, extra, why);
        util::WipeValues(parameters, "password");
        if (connections.why.empty()) connections.why = why;
    }
    analyses::RunEnd end = sideBySide.End();
    if (end == analyses::RunEnd::Cancelled || end == analyses::RunEnd::ConnectionLost) {
        sideBySide.MarkUntaken(end);
        return end;
    }
    if (!rolesRead) end = analyses::RunEnd::ListFailed;
    db.LetGoReadStart();
    snapshot.Rollback();
    if (ctx.Stopped()) return ctx.StopReason();
    return end;
}

}  // namespace

const analyses::AnalysisInfo kHealthCheckInfo{
    texts::kHealthCheckProgress,
    {"Status", "Analysis", "Checked", "Errors", "New", "Accepted", "Fixed", "Since"},
    {"Status", "Analysis", "Checked", "Errors", "New", "Accepted", "Fixed", "Since"}};

const analyses::AnalysisInfo* CheckAnalysisInfo(const std::string& key) {
    if (const CatalogEntry* analysis = FindAnalysis(key)) return analysis->info;
    if (key.starts_with(kDelegatedPrefix) && key.size() > std::string(kDelegatedPrefix).size())
        return &analyses::kDelegatedInfo;
    if (key.starts_with(kObjectPrefix) && key.size() > std::string(kObjectPrefix).size())
        return &analyses::kObjectIdInfo;
    return nullptr;
}

const std::vector<std::string>& CheckAnalysisKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const CatalogEntry& analysis : AnalysisCatalog()) all.emplace_back(analysis.key);
        return all;
    }();
    return keys;
}

CheckResult RunHealthCheck(Session& session, const CheckOptions& options, const RunWatch& watch,
                           Notices& notices) {
    CheckResult result;
    result.startedAt = static_cast<long long>(std::time(nullptr));
    const auto start = std::chrono::steady_clock::now();
    session.ForgetLastFindings();
    session.Script().Clear();
    std::vector<CheckPart> parts;
    result.end = session.Run(
        [&parts, &options, &result](analyses::AnalysisContext& ctx) {
            return RunParts(ctx, parts, options, result.connections);
        },
        {}, watch);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.parts = std::move(parts);
    for (const CheckPart& part : result.parts) {
        for (const analyses::Finding& finding : part.findings) {
            for (const auto& [source, destination] : finding.inserts)
                session.Script().AppendInsert(source, destination);
        }
    }
    session.Script().TrimEnd();
    switch (result.end) {
        case analyses::RunEnd::Complete:
            (void)session.WriteLog(texts::kHealthCheckComplete, notices);
            break;
        case analyses::RunEnd::Cancelled:
            (void)session.WriteLog(texts::kHealthCheckCancelled, notices);
            break;
        case analyses::RunEnd::ConnectionLost:
            session.OnConnectionLost(notices);
            break;
        case analyses::RunEnd::ListFailed:
            notices.push_back(Warning(texts::kDatabaseException));
            break;
        case analyses::RunEnd::StatementsFailed:
            break;
    }
    // Each analysis that could not read everything, with the server's reasons.
    if (result.end == analyses::RunEnd::ListFailed || result.end == analyses::RunEnd::StatementsFailed) {
        for (const CheckPart& part : result.parts) {
            if (part.failures.Empty()) continue;
            (void)session.WriteLog(texts::AnalysisIncompleteLog(part.subject, part.failures), notices);
            notices.push_back(FailedStatements(texts::AnalysisIncomplete(part.subject, part.failures),
                                               texts::FailureReasons(part.failures)));
        }
    }
    return result;
}

}  // namespace kestrane
