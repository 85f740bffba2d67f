#pragma once
// The commands of velmarctl, one file each.
#include "cli/cli_common.h"

namespace velmar::cli {

int RunConfig(Context& ctx);
int RunApply(Context& ctx);
int RunTexts(Context& ctx);
int RunProfiles(Context& ctx);
int RunMacros(Context& ctx);
int RunDevices(Context& ctx);
int RunInfo(Context& ctx);
int RunWatch(Context& ctx);
int RunExport(Context& ctx);
int RunImport(Context& ctx);
int RunReport(Context& ctx);

}  // namespace velmar::cli
