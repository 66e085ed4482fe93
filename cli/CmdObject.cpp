#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunObject(CliContext&) { return NotAvailableYet("object"); }
int RunInternalErrors(CliContext&) { return NotAvailableYet("internal-errors"); }

}  // namespace kestrane::cli
