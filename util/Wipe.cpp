#include "util/Wipe.h"

namespace kestrane::util {

void Wipe(std::string& secret) {
    // Writes through a volatile pointer: the compiler may not drop stores to
    // a buffer that is about to be released.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.capacity(); ++i) bytes[i] = '\0';
    secret.clear();
}

void WipeValues(std::vector<std::pair<std::string, std::string>>& settings, const std::string& keyword) {
    for (auto& [key, value] : settings) {
        if (key == keyword) Wipe(value);
    }
}

}  // namespace kestrane::util
