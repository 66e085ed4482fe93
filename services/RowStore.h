// Rows of text cells kept compactly, for lists of a million rows. The cells of
// every row are written one after another into the large blocks of one arena
// and a row is its offset there; the first cell, a status such as "Error" or
// "Ok" in the lists that have one, is kept as a byte naming one of the few
// texts seen in that column. No allocation per row or per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class RowStore {
  public:
    // Adds a row: `first`, then `rest`.
    void Append(std::string_view first, std::span<const std::string> rest);
    // Adds a row of `cells`, the first of them first (a row may have none).
    void Append(std::span<const std::string> cells);

    std::size_t Size() const { return m_at.size(); }
    // The text of a cell; empty for a cell the row does not have. Valid until
    // the store is cleared.
    std::string_view Cell(std::size_t row, int column) const;
    // How many cells the row was given.
    int CellCount(std::size_t row) const;
    // The row's cells as strings, the first one first.
    std::vector<std::string> Cells(std::size_t row) const;

    // Drops every row and gives the arena's memory back.
    void Clear();

  private:
    // A byte for the first cell: kFirstInArena when its text is written in the
    // arena with the others, else 1 + its index in m_firstTexts.
    static constexpr std::uint8_t kFirstInArena = 0;
    static constexpr std::size_t kMaxFirstTexts = 16;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    std::uint8_t FirstCode(std::string_view first);
    // Room for `bytes` more in the arena; where the row written there starts.
    char* Reserve(std::size_t bytes, std::uint64_t& at);
    // The arena's part of a row: its cell count, then each cell's length and bytes.
    const char* RowBytes(std::size_t row) const;

    // The arena: rows never straddle blocks; a row larger than a block gets one of its own.
    std::vector<std::vector<char>> m_blocks;
    // Per row: block index in the upper 32 bits, offset in the block in the lower.
    std::vector<std::uint64_t> m_at;
    std::vector<std::uint8_t> m_first;
    std::vector<std::string> m_firstTexts;
};

}  // namespace kestrane
