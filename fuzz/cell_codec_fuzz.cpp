// The run history's cell codec on arbitrary bytes: decoding never crashes,
// and whatever decodes encodes back to the same bytes; the input split into
// cells (at each 0x00 byte, so that every other byte, the old separators 0x1F
// and 0x1E included, lands inside a cell) encodes and decodes back to the
// same cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/CellCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> decoded;
    if (kestrane::DecodeCells(input, decoded)) {
        if (kestrane::EncodeCells(decoded) != input) std::abort();
    } else if (!decoded.empty()) {
        std::abort();
    }

    // An empty input is the empty list; any other is its cells between 0x00 bytes.
    std::vector<std::string> cells;
    if (!input.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = input.find('\0', start);
            cells.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    std::vector<std::string> back;
    if (!kestrane::DecodeCells(kestrane::EncodeCells(cells), back) || back != cells) std::abort();
    return 0;
}
