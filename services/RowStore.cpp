#include "services/RowStore.h"

#include <algorithm>

namespace kestrane {
namespace {

// Counts and lengths are written in seven-bit groups, low group first, the
// high bit set on every byte but the last: a cell shorter than 128 bytes
// costs one byte more than its text.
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

std::uint8_t RowStore::FirstCode(std::string_view first) {
    for (std::size_t index = 0; index < m_firstTexts.size(); ++index) {
        if (m_firstTexts[index] == first) return static_cast<std::uint8_t>(index + 1);
    }
    // Columns of many different texts (the role list's IDs) stay in the arena.
    if (m_firstTexts.size() == kMaxFirstTexts) return kFirstInArena;
    m_firstTexts.emplace_back(first);
    return static_cast<std::uint8_t>(m_firstTexts.size());
}

char* RowStore::Reserve(std::size_t bytes, std::uint64_t& at) {
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < bytes) {
        m_blocks.emplace_back().reserve(std::max(bytes, kBlockBytes));
    }
    std::vector<char>& block = m_blocks.back();
    const std::size_t offset = block.size();
    at = (static_cast<std::uint64_t>(m_blocks.size() - 1) << 32) | offset;
    // Within the capacity reserved: the block never moves.
    block.resize(offset + bytes);
    return block.data() + offset;
}

void RowStore::Append(std::string_view first, std::span<const std::string> rest) {
    const std::uint8_t code = FirstCode(first);
    const std::size_t count = rest.size() + (code == kFirstInArena ? 1 : 0);
    std::size_t bytes = VarintSize(count);
    if (code == kFirstInArena) bytes += VarintSize(first.size()) + first.size();
    for (const std::string& cell : rest) bytes += VarintSize(cell.size()) + cell.size();

    std::uint64_t at = 0;
    char* out = PutVarint(Reserve(bytes, at), count);
    if (code == kFirstInArena) out = std::copy(first.begin(), first.end(), PutVarint(out, first.size()));
    for (const std::string& cell : rest)
        out = std::copy(cell.begin(), cell.end(), PutVarint(out, cell.size()));
    m_at.push_back(at);
    m_first.push_back(code);
}

void RowStore::Append(std::span<const std::string> cells) {
    if (!cells.empty()) {
        Append(cells.front(), cells.subspan(1));
        return;
    }
    // No cells at all: nothing in the arena but the count.
    std::uint64_t at = 0;
    PutVarint(Reserve(1, at), 0);
    m_at.push_back(at);
    m_first.push_back(kFirstInArena);
}

const char* RowStore::RowBytes(std::size_t row) const {
    const std::uint64_t at = m_at[row];
    return m_blocks[static_cast<std::size_t>(at >> 32)].data() + (at & 0xffffffffu);
}

std::string_view RowStore::Cell(std::size_t row, int column) const {
    if (row >= m_at.size() || column < 0) return {};
    const std::uint8_t code = m_first[row];
    if (code != kFirstInArena) {
        if (column == 0) return m_firstTexts[code - 1];
        --column;
    }
    std::size_t count = 0;
    const char* in = GetVarint(RowBytes(row), count);
    if (static_cast<std::size_t>(column) >= count) return {};
    for (int index = 0;; ++index) {
        std::size_t length = 0;
        in = GetVarint(in, length);
        if (index == column) return {in, length};
        in += length;
    }
}

int RowStore::CellCount(std::size_t row) const {
    if (row >= m_at.size()) return 0;
    std::size_t count = 0;
    GetVarint(RowBytes(row), count);
    return static_cast<int>(count) + (m_first[row] != kFirstInArena ? 1 : 0);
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
    std::vector<std::uint64_t>().swap(m_at);
    std::vector<std::uint8_t>().swap(m_first);
    std::vector<std::string>().swap(m_firstTexts);
}

}  // namespace kestrane
