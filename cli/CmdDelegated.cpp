#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunDelegated(CliContext&) { return NotAvailableYet("delegated"); }

}  // namespace kestrane::cli
