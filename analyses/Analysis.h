// What every analysis shares: the findings it reports, the sink they go to,
// the context it runs in and the ways a run can end. An analysis is a function
// of a connection and the view mode; it knows nothing of a window. The window
// (or kestrane-cli, or a test) gives it a sink and applies what arrives.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace kestrane {

namespace analyses {

// The reference Src -> Dst that a repair would insert with "Count" 1.
using ReferencePair = std::pair<std::string, std::string>;

// One row of the result list: the status text, the cells after it, and the
// references the object's repair needs, in the order they were found. A
// finding is reported only once its object has been analysed to the end.
struct Finding {
    std::string status;
    std::vector<std::string> cells;
    std::vector<ReferencePair> inserts;
};

// How a run ended.
enum class RunEnd {
    Complete,        // every object was analysed
    Cancelled,       // the user stopped it; the findings so far stand
    ConnectionLost,  // the connection broke; the findings so far stand
    ListFailed,      // the statement listing the objects failed on a live connection
    // Every object was analysed, but the server refused statements its
    // verdicts depended on: those rows read "Error", and the run is not a
    // complete picture of the database.
    StatementsFailed,
};

class FindingSink {
  public:
    virtual ~FindingSink() = default;
    virtual void Add(Finding finding) = 0;
    // `done` of `total` objects of the current pass analysed so far. The
    // total is known before it is told and stays the same for the pass.
    virtual void Progress(long long done, long long total) = 0;
    // A pass of its own begins ("networks"), with progress counted anew from
    // 0 to its own total: an analysis of several passes lists the objects
    // of the next one only once the one before has ended. `name` is a
    // literal: it outlives the run.
    virtual void Pass(const char* name) { (void)name; }
};

// The name and the column titles of one analysis, for the front ends that run
// it; how wide a column is drawn is the view's.
struct AnalysisInfo {
    // Names the analysis in its progress text ("Clients: 12,345 of 100,000").
    const char* progressName;
    // The titles of its list, "Status" first, in normal and in expert mode.
    std::vector<std::string> normalTitles;
    std::vector<std::string> expertTitles;

    const std::vector<std::string>& Titles(bool expert) const { return expert ? expertTitles : normalTitles; }
};

// Where an analysis takes its facts from. The decisions are the same either way.
enum class FactSource {
    // A few set-based statements inside one read-only transaction, so that
    // every fact comes from the same snapshot of the database.
    Snapshot,
    // The statements that check one object at a time: the stream an
    // administrator can audit statement by statement. They too read one
    // snapshot, inside a read-only transaction of their own (ExactRead.h).
    Exact,
};

class ExplanationFacts;

// How far a run looks before it calls an object sound.
enum class Depth {
    // Only the counts: an object is "Error" when its balance is not 0.
    Counts,
    // Beyond the counts: also when a reference row its referrers imply is
    // missing, a stored row is explained by none of them, or a stored row's
    // "Count" is not the one they imply. Damage whose counts cancel out
    // (one row gone, another counted once too often) fails here.
    Deep,
};

// What an analysis runs with.
class AnalysisContext {
  public:
    AnalysisContext(db::Connection& db, bool expert, FindingSink& sink,
                    const std::atomic<bool>* cancel = nullptr, FactSource source = FactSource::Snapshot,
                    Depth depth = Depth::Counts)
        : m_db(db),
          m_expert(expert),
          m_sink(sink),
          m_cancel(cancel),
          m_source(source),
          m_depth(depth),
          m_failedAtStart(db.FailedStatements()) {}

    db::Connection& Db() { return m_db; }
    bool Expert() const { return m_expert; }
    FindingSink& Sink() { return m_sink; }
    FactSource Source() const { return m_source; }
    Depth RunDepth() const { return m_depth; }
    // The facts a deep run checks each object's reference rows against, from
    // the run's own source and snapshot (RunOverFacts.h sets them for the
    // run); nullptr in a run of the counts alone.
    ExplanationFacts* DeepFacts() const { return m_deepFacts; }
    void SetDeepFacts(ExplanationFacts* facts) { m_deepFacts = facts; }
    // The flag Cancel sets, for a run made of several analyses that gives
    // each its own context.
    const std::atomic<bool>* CancelFlag() const { return m_cancel; }

    // True once the run must end: the user cancelled it or the connection is
    // gone. A finding whose statements ran while this turned true is dropped,
    // as some of them may have failed for that reason.
    bool Stopped() const { return Cancelled() || m_db.Lost(); }
    // Why a stopped run ended; the lost connection wins, as it ends more.
    RunEnd StopReason() const { return m_db.Lost() ? RunEnd::ConnectionLost : RunEnd::Cancelled; }
    // The end of a run whose object list could not be read.
    RunEnd ListFailure() const { return Stopped() ? StopReason() : RunEnd::ListFailed; }
    // The end of a run that went through all its statements: complete only
    // when the server refused none of them.
    RunEnd Finish() const {
        if (Stopped()) return StopReason();
        return m_db.FailedStatements() > m_failedAtStart ? RunEnd::StatementsFailed : RunEnd::Complete;
    }

  private:
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed); }

    db::Connection& m_db;
    bool m_expert;
    FindingSink& m_sink;
    const std::atomic<bool>* m_cancel;
    FactSource m_source;
    Depth m_depth;
    ExplanationFacts* m_deepFacts = nullptr;
    // The connection's refused statements when the run began.
    long long m_failedAtStart;
};

// A sink that keeps every finding, in order: tests and callers that want the
// findings as a value.
class FindingList : public FindingSink {
  public:
    void Add(Finding finding) override { findings.push_back(std::move(finding)); }
    void Progress(long long done, long long total) override {
        progressDone = done;
        progressTotal = total;
    }

    std::vector<Finding> findings;
    long long progressDone = 0;
    long long progressTotal = 0;
};

}  // namespace analyses
}  // namespace kestrane
