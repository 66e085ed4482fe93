#include "services/RowStore.h"

#include <algorithm>

namespace kestrane {
namespace {

// Counts and tags are written in seven-bit groups, low group first, the high
// bit set on every byte but the last. A cell's tag is its length times two
// before its bytes, or the index of a text kept aside times two plus one: a
// cell shorter than 64 bytes costs one byte more than its text, a recurring
// status or type one byte.
std::size_t VarintSize(std::size_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

char* PutVarint(char* out, std::size_t value) {
    for (; value >= 0x80; value >>= 7) *out++ = static_cast<char>((value & 0x7f) | 0x80);
    *out++ = static_cast<char>(value);
    return out;
}

const char* GetVarint(const char* in, std::size_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*in++);
        value |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return in;
    }
}

}  // namespace

RowStore::CellCode RowStore::Encode(std::size_t column, std::string_view text) {
    if (column >= m_texts.size()) m_texts.resize(column + 1);
    ColumnTexts& kept = m_texts[column];
    const CellCode writtenOut{text.size() * 2, text};
    if (text.size() > kLongestKeptText || kept.writtenOut >= kWrittenOutBeforeVaried) return writtenOut;
    std::vector<std::string>& texts = kept.texts;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (texts[index] == text) {
            kept.writtenOut = 0;
            return {index * 2 + 1, {}};
        }
    }
    // A column of many different texts (names, IDs) keeps its first few aside
    // and writes the others out.
    if (texts.size() == kTextsPerColumn) {
        ++kept.writtenOut;
        return writtenOut;
    }
    if (texts.empty()) texts.reserve(kTextsPerColumn);
    texts.emplace_back(text);
    return {(texts.size() - 1) * 2 + 1, {}};
}

char* RowStore::Reserve(std::size_t bytes) {
    // A block is filled up to its size (a row larger than a block has the one
    // it fills alone), so every row starts at an offset that fits 32 bits.
    if (m_blocks.empty() || m_blocks.back().size() + bytes > kBlockBytes) {
        m_blocks.emplace_back().reserve(std::max(bytes, kBlockBytes));
        m_blockFirstRow.push_back(m_rows);
    }
    std::vector<char>& block = m_blocks.back();
    const std::size_t offset = block.size();
    if (m_rows % kRowsPerChunk == 0) m_at.emplace_back().reserve(kRowsPerChunk);
    m_at.back().push_back(static_cast<std::uint32_t>(offset));
    ++m_rows;
    // Within the capacity reserved: the block never moves.
    block.resize(offset + bytes);
    return block.data() + offset;
}

template <typename CellAt>
void RowStore::AppendRow(std::size_t count, const CellAt& cellAt) {
    // A row has few cells: their codes are worked out once, on the stack when they fit.
    constexpr std::size_t kOnStack = 12;
    CellCode onStack[kOnStack];
    std::vector<CellCode> onHeap;
    if (count > kOnStack) onHeap.resize(count);
    CellCode* codes = count > kOnStack ? onHeap.data() : onStack;

    std::size_t bytes = VarintSize(count);
    for (std::size_t column = 0; column < count; ++column) {
        codes[column] = Encode(column, cellAt(column));
        bytes += VarintSize(codes[column].tag) + codes[column].bytes.size();
    }
    char* out = PutVarint(Reserve(bytes), count);
    for (std::size_t column = 0; column < count; ++column) {
        out = PutVarint(out, codes[column].tag);
        out = std::copy(codes[column].bytes.begin(), codes[column].bytes.end(), out);
    }
}

void RowStore::Append(std::string_view first, std::span<const std::string> rest) {
    AppendRow(rest.size() + 1,
              [&](std::size_t column) { return column == 0 ? first : std::string_view(rest[column - 1]); });
}

void RowStore::Append(std::span<const std::string> cells) {
    AppendRow(cells.size(), [&](std::size_t column) { return std::string_view(cells[column]); });
}

const char* RowStore::RowBytes(std::size_t row) const {
    const auto after = std::upper_bound(m_blockFirstRow.begin(), m_blockFirstRow.end(), row);
    const auto block = static_cast<std::size_t>(after - m_blockFirstRow.begin()) - 1;
    return m_blocks[block].data() + m_at[row / kRowsPerChunk][row % kRowsPerChunk];
}

std::string_view RowStore::Cell(std::size_t row, int column) const {
    if (row >= m_rows || column < 0) return {};
    std::size_t count = 0;
    const char* in = GetVarint(RowBytes(row), count);
    if (static_cast<std::size_t>(column) >= count) return {};
    for (std::size_t index = 0;; ++index) {
        std::size_t tag = 0;
        in = GetVarint(in, tag);
        const bool keptAside = (tag & 1) != 0;
        if (index == static_cast<std::size_t>(column)) {
            if (keptAside) return m_texts[index].texts[tag / 2];
            return {in, tag / 2};
        }
        if (!keptAside) in += tag / 2;
    }
}

int RowStore::CellCount(std::size_t row) const {
    if (row >= m_rows) return 0;
    std::size_t count = 0;
    GetVarint(RowBytes(row), count);
    return static_cast<int>(count);
}

std::vector<std::string> RowStore::Cells(std::size_t row) const {
    const int count = CellCount(row);
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) cells.emplace_back(Cell(row, column));
    return cells;
}

void RowStore::Clear() {
    // Swapped with empty ones, so that their memory goes too.
    std::vector<std::vector<char>>().swap(m_blocks);
    std::vector<std::size_t>().swap(m_blockFirstRow);
    std::vector<std::vector<std::uint32_t>>().swap(m_at);
    m_rows = 0;
    std::vector<ColumnTexts>().swap(m_texts);
}

}  // namespace kestrane
