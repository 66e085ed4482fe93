// The "Count" texts of reference rows as the fast fact sources keep them, a
// million at a time: eight bytes each instead of an optional string.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/IdKey.h"
#include "db/Result.h"

namespace kestrane::analyses {

// The "Count" text of a reference row in eight bytes, as a million of them
// are kept: no row, the empty text (a NULL "Count"), a number that its
// decimal text gives back exactly (what the server writes for an integer), or
// any other text, kept apart.
class CountTexts {
  public:
    // What a Count holds.
    static constexpr std::uint8_t kNoRow = 0;
    static constexpr std::uint8_t kEmpty = 1;
    static constexpr std::uint8_t kNumber = 2;
    static constexpr std::uint8_t kOther = 3;

    struct Count {
        std::int32_t value = 0;
        std::uint8_t kind = kNoRow;
    };

    // Cell `column` of `row`: SQL NULL reads as no row.
    Count Read(const db::Result& rows, int row, int column) {
        return Read(rows.IsNull(row, column), rows.View(row, column));
    }
    // A cell read elsewhere: NULL reads as no row.
    Count Read(bool isNull, std::string_view text) {
        if (isNull) return {};
        if (text.empty()) return {0, kEmpty};
        std::int64_t number = 0;
        if (ReadId(text, number) == IdText::Value && number >= INT32_MIN && number <= INT32_MAX) {
            char written[16];
            const auto end = std::to_chars(written, written + sizeof written, number).ptr;
            if (std::string_view(written, static_cast<std::size_t>(end - written)) == text)
                return {static_cast<std::int32_t>(number), kNumber};
        }
        m_others.emplace_back(text);
        return {static_cast<std::int32_t>(m_others.size() - 1), kOther};
    }

    // The text of a count that has a row.
    std::string Text(Count count) const {
        switch (count.kind) {
            case kNumber:
                return std::to_string(count.value);
            case kOther:
                return m_others[static_cast<std::size_t>(count.value)];
            default:
                return {};
        }
    }

    static bool HasRow(Count count) { return count.kind != kNoRow; }

  private:
    std::vector<std::string> m_others;
};

}  // namespace kestrane::analyses
