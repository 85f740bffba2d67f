#pragma once
// The commands of velmarctl, one file each.
#include "cli/cli_common.h"

namespace velmar::cli {

int RunConfig(Context& ctx);
int RunProfiles(Context& ctx);
int RunMacros(Context& ctx);

}  // namespace velmar::cli
