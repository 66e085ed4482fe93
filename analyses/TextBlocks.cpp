/*
 * Fills the last block with NUL-ended texts and opens another when a row does not fit; Next steps
 * over them by their NUL bytes.
 */
#include "analyses/TextBlocks.h"

#include <cstring>

namespace kestrane::analyses {

const char* TextBlocks::Append(std::initializer_list<std::string_view> texts) {
    std::size_t size = 0;
    for (const std::string_view text : texts) size += text.size() + 1;
    // A row is never split, since Next walks on through adjacent bytes; the block's unused tail is
    // given up.
    if (m_blocks.empty() || m_capacity - m_used < size) {
        // A row longer than a block gets a block of its own size.
        m_capacity = size > kBlock ? size : kBlock;
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_capacity));
        m_used = 0;
    }
    char* const start = m_blocks.back().get() + m_used;
    char* to = start;
    for (const std::string_view text : texts) {
        // An empty view may hold a null pointer, which memcpy must not get.
        if (!text.empty()) std::memcpy(to, text.data(), text.size());
        to += text.size();
        *to++ = '\0';
    }
    m_used += size;
    return start;
}

std::string_view TextBlocks::Next(const char*& at) {
    const std::string_view text(at);
    at += text.size() + 1;
    return text;
}

void TextBlocks::Clear() {
    m_blocks.clear();
    m_used = 0;
    m_capacity = 0;
}

}  // namespace kestrane::analyses
