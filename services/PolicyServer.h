// Where the policy database is found unless told otherwise: its port and its
// name, the one place both front ends take them from, and the check of a
// port someone typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The port the policy service's PostgreSQL server listens on.
inline constexpr const char* kPolicyPort = "6432";
// The policy database's name.
inline constexpr const char* kPolicyDatabase = "vxpolicy";

// A port as typed: a whole number from 1 to 65535, blanks around it allowed.
// Its digits without the blanks (and without leading zeros), or nothing for
// any other text.
std::optional<std::string> ParsePort(std::string_view text);

}  // namespace kestrane
