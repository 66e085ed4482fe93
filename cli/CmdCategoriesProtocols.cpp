#include "cli/CliCommands.h"

namespace kestrane::cli {

int RunCategoriesProtocols(CliContext&) { return NotAvailableYet("categories-protocols"); }

}  // namespace kestrane::cli
