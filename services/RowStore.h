// Rows of text cells kept compactly, for lists of a million rows. The cells of
// every row are written one after another into the large blocks of one arena
// and a row is its offset there. A short text that recurs in a column (the
// status, "Error" or "Ok"; the type of an object) is written once aside and
// each of its cells is a byte naming it. No allocation per row or per cell.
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

    std::size_t Size() const { return m_rows; }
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
    // The texts kept aside per column: the first few short ones seen there.
    static constexpr std::size_t kTextsPerColumn = 16;
    static constexpr std::size_t kLongestKeptText = 32;
    static constexpr std::size_t kWrittenOutBeforeVaried = 1024;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    static constexpr std::size_t kRowsPerChunk = std::size_t{1} << 16;

    // What a cell is written as: a text kept aside (its index), or its bytes.
    struct CellCode {
        std::size_t tag = 0;
        std::string_view bytes;
    };
    CellCode Encode(std::size_t column, std::string_view text);
    template <typename CellAt>
    void AppendRow(std::size_t count, const CellAt& cellAt);
    // Room in the arena for the next row, `bytes` long.
    char* Reserve(std::size_t bytes);
    // The arena's part of a row: its cell count, then each cell.
    const char* RowBytes(std::size_t row) const;

    // The arena: rows never straddle blocks; a row larger than a block gets one of its own.
    std::vector<std::vector<char>> m_blocks;
    // Per block, its first row: a row's block is found by a binary search.
    std::vector<std::size_t> m_blockFirstRow;
    // Per row, where it starts in its block, in chunks of kRowsPerChunk rows:
    // a million rows take what they need, not the double a growing vector may.
    std::vector<std::vector<std::uint32_t>> m_at;
    std::size_t m_rows = 0;
    // Per column, its texts kept aside (never more than kTextsPerColumn, so
    // they never move), and how many cells in a row it has written out since
    // they were all taken: a column of names or IDs is no longer looked up.
    struct ColumnTexts {
        std::vector<std::string> texts;
        std::size_t writtenOut = 0;
    };
    std::vector<ColumnTexts> m_texts;
};

}  // namespace kestrane
