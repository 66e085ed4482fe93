#include "util/Wipe.h"

namespace kestrane::util {

void Wipe(std::string& secret) {
    // The whole buffer, also what lies beyond the text (a longer value held
    // earlier leaves its bytes there): growing the string to its capacity
    // makes all of it the string's own without moving it.
    secret.resize(secret.capacity());
    // Written through a volatile pointer: the compiler may not drop stores
    // to a buffer that is about to be released.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = '\0';
    secret.clear();
}

void WipeValues(std::vector<std::pair<std::string, std::string>>& settings, const std::string& keyword) {
    for (auto& [key, value] : settings) {
        if (key == keyword) Wipe(value);
    }
}

}  // namespace kestrane::util
