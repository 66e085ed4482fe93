#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunClients(CliContext&) { return NotAvailableYet("clients"); }

}  // namespace kestrane::cli
