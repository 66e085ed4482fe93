// The preview of a repair (the "Preview Repair..." dialog): what the script,
// run inside a transaction that is still open, changes in the findings of the
// analysis that produced it, and the choice between Commit and Roll Back.
// Roll Back is the default: closing the dialog, or leaving it open until its
// time runs out, rolls back.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "analyses/FindingComparison.h"
#include "services/Session.h"
#include "services/Texts.h"

namespace kestrane {

class CRepairPreviewDlg {
  public:
    enum class Choice { RollBack, Commit };

    // How long the transaction may stay open while the dialog is shown.
    static constexpr std::chrono::seconds kDefaultTimeLimit = Session::kDefaultPreviewTimeLimit;
    static constexpr const char* kLockNote = texts::kPreviewLockNote;

    CRepairPreviewDlg(analyses::FindingComparison comparison, std::vector<std::string> columnTitles,
                      std::string newScript, std::chrono::seconds timeLimit = kDefaultTimeLimit)
        : m_comparison(std::move(comparison)),
          m_columnTitles(std::move(columnTitles)),
          m_newScript(std::move(newScript)),
          m_timeLimit(timeLimit) {}

    // ---- What the dialog shows ----------------------------------------------
    const analyses::FindingComparison& Comparison() const { return m_comparison; }
    // "Fixes 12 of 12 errors, breaks 0, 0 still wrong".
    std::string CountsText() const { return analyses::CountsLine(m_comparison); }
    // The titles of the analysis's list, "Status" first.
    const std::vector<std::string>& ColumnTitles() const { return m_columnTitles; }
    // The repair script the analysis would generate after this repair.
    const std::string& NewScript() const { return m_newScript; }
    std::chrono::seconds TimeLimit() const { return m_timeLimit; }
    // "Rolls back by itself in 9:59" for the time left.
    static std::string CountdownText(std::chrono::seconds left) {
        return texts::PreviewCountdown(left.count());
    }

    // ---- Events forwarded by a view -----------------------------------------
    void OnCommit() { Choose(Choice::Commit); }
    // Roll Back, the close box and Escape.
    void OnRollBack() { Choose(Choice::RollBack); }
    // The countdown reached zero.
    void OnTimeout() {
        m_timedOut = true;
        Choose(Choice::RollBack);
    }

    bool Ended() const { return m_ended; }
    Choice Chosen() const { return m_choice; }
    bool TimedOut() const { return m_timedOut; }

  private:
    void Choose(Choice choice) {
        if (m_ended) return;
        m_choice = choice;
        m_ended = true;
    }

    analyses::FindingComparison m_comparison;
    std::vector<std::string> m_columnTitles;
    std::string m_newScript;
    std::chrono::seconds m_timeLimit;
    Choice m_choice = Choice::RollBack;
    bool m_ended = false;
    bool m_timedOut = false;
};

}  // namespace kestrane
