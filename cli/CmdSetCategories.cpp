#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunSetCategories(CliContext&) { return NotAvailableYet("set-categories"); }
int RunRestoreCategories(CliContext&) { return NotAvailableYet("restore-categories"); }

}  // namespace kestrane::cli
