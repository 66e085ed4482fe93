// What the fuzz targets share: a property check whose failure libFuzzer
// takes for a crash, keeping the input that broke the property.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kestrane::fuzz {

// Aborts with `what` on stderr unless `holds`.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace kestrane::fuzz
