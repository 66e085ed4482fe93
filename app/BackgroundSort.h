// Sorts the rows of a list on a thread of its own (SortRows), so that the
// window answers while a list of a million rows is put in order. The list's
// cells are read on that thread: the list must not change while a sort runs,
// so whoever changes it calls Stop() first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "app/ReportSort.h"

namespace kestrane {

// Rows in a sorted order, and where each row of the list went.
struct SortedRows {
    std::vector<std::uint32_t> ascending;  // list rows, in ascending order
    std::vector<std::uint32_t> position;   // per list row, its place in `ascending`
};

class CBackgroundSort {
  public:
    // Called on the sorting thread when a sort completes; never for a sort
    // stopped before it completed, and never after Stop() has returned.
    using Done = std::function<void(SortedRows sorted)>;

    CBackgroundSort() = default;
    CBackgroundSort(const CBackgroundSort&) = delete;
    CBackgroundSort& operator=(const CBackgroundSort&) = delete;
    ~CBackgroundSort() { Stop(); }

    // Stops the sort under way, if any, and starts sorting `count` rows.
    void Start(std::size_t count, SortCellAt cellAt, bool statusColumn, Done done);
    // Ends the sort under way, if any, and waits for its thread: within a few
    // milliseconds, since the sort looks at the request every few thousand rows.
    void Stop();
    // A sort was started and has neither completed nor been stopped.
    bool Running() const { return m_running.load(); }

  private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};

// Where each row went, from the rows in their sorted order.
std::vector<std::uint32_t> PositionsOf(const std::vector<std::uint32_t>& ascending);

}  // namespace kestrane
