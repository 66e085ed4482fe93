/*
 * Runs one sort at a time on a worker thread, which hands the order and its inverse to `done`.
 */
#include "app/BackgroundSort.h"

#include <utility>

namespace kestrane {

std::vector<std::uint32_t> PositionsOf(const std::vector<std::uint32_t>& ascending) {
    std::vector<std::uint32_t> position(ascending.size());
    // Inverts the order: ascending {2, 0, 1} gives position {1, 2, 0}.
    for (std::size_t at = 0; at < ascending.size(); ++at)
        position[ascending[at]] = static_cast<std::uint32_t>(at);
    return position;
}

void CBackgroundSort::Start(std::size_t count, SortCellAt cellAt, bool statusColumn, Done done) {
    // The old thread must be joined before m_stop is cleared, or it would sort on, and assigning
    // over a joinable thread terminates the program.
    Stop();
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, count, cellAt = std::move(cellAt), statusColumn, done = std::move(done)] {
        SortedRows sorted;
        if (SortRows(count, cellAt, statusColumn, m_stop, sorted.ascending) && !m_stop) {
            sorted.position = PositionsOf(sorted.ascending);
            if (!m_stop) done(std::move(sorted));
        }
        m_running = false;
    });
}

void CBackgroundSort::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
}

}  // namespace kestrane
