#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunFilters(CliContext&) { return NotAvailableYet("filters"); }

}  // namespace kestrane::cli
