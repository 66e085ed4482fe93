// What every front end's progress display agrees on.
#pragma once

namespace kestrane {

// A progress total that says the end of a run cannot be foreseen (a view
// shows a busy bar).
inline constexpr long long kProgressWithoutEnd = -1;

}  // namespace kestrane
