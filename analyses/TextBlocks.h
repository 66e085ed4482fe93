// Many short texts kept end to end in blocks of a mebibyte that never move,
// so that a row's texts are found by one pointer: a million rows cost their
// bytes and a pointer each, not a string object per cell, and the store
// grows without copying what it already holds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrane::analyses {

class TextBlocks {
  public:
    // Keeps `texts` one after the other, each ended by a NUL byte (texts
    // from the database hold none); returns where the first begins. Valid
    // until Clear.
    const char* Append(std::initializer_list<std::string_view> texts);
    // The text that begins at `at`, and where the one after it begins.
    static std::string_view Next(const char*& at);
    void Clear();

  private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
};

}  // namespace kestrane::analyses
