// What a service tells the administrator, as a value: the front end shows it
// (the window as a message box, kestrane-cli on stderr). A service never
// shows anything itself.
#pragma once

#include <string>
#include <vector>

namespace kestrane {

struct Notice {
    enum class Kind {
        Warning,        // a message box with the warning icon
        Success,        // the information icon; `detail`, when set, as its detailed text
        Detail,         // the warning icon with `detail` (a tool's own words) as detailed text
        ServerFailure,  // a failed statement: `detail` is the server's own message
        // Statements a run could not read: `detail` holds one reason a line
        // (the window shows them as the detailed text, kestrane-cli one line each).
        FailedStatements,
    };
    Kind kind = Kind::Warning;
    std::string text;
    std::string detail;
};

using Notices = std::vector<Notice>;

inline Notice Warning(std::string text) { return {Notice::Kind::Warning, std::move(text), {}}; }
inline Notice Success(std::string text, std::string detail = {}) {
    return {Notice::Kind::Success, std::move(text), std::move(detail)};
}
// A warning with a detail text, or a plain one when there is no detail.
inline Notice WithDetail(std::string text, std::string detail) {
    if (detail.empty()) return Warning(std::move(text));
    return {Notice::Kind::Detail, std::move(text), std::move(detail)};
}
inline Notice ServerFailure(std::string text, std::string serverMessage) {
    return {Notice::Kind::ServerFailure, std::move(text), std::move(serverMessage)};
}

inline Notice FailedStatements(std::string text, std::string reasons) {
    return {Notice::Kind::FailedStatements, std::move(text), std::move(reasons)};
}

}  // namespace kestrane
