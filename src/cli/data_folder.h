#pragma once
// The setup the data commands share: options and sensor table, the default key table, and the
// data folder (--data, else the program's own folder named by the text table).
#include <string>

#include "cli/cli_common.h"

namespace velmar::cli {

// Loads cfg.ini (from --dir or beside the program), builds the default key table and sets the
// data folder. On failure prints why to stderr and gives false.
bool PrepareDataCommand(const Context& ctx);

}  // namespace velmar::cli
