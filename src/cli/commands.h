#pragma once
// The commands of velmarctl. The reading commands have a file each; the editing commands live by
// family (cmd_set.cpp, cmd_profile_edit.cpp, cmd_macro_edit.cpp). Each takes the parsed command
// line; its words (ctx.args) are the positional arguments its command declares, in order.
#include "cli/cli_common.h"

namespace velmar::cli {

int RunConfig(Context& ctx);
int RunApply(Context& ctx);
int RunTexts(Context& ctx);
int RunProfiles(Context& ctx);
int RunProfilesInit(Context& ctx);
int RunMacros(Context& ctx);
int RunDevices(Context& ctx);
int RunInfo(Context& ctx);
int RunWatch(Context& ctx);
int RunExport(Context& ctx);
int RunImport(Context& ctx);
int RunReport(Context& ctx);

// set: the settings of a stored profile.
int RunSetDpi(Context& ctx);           // STAGE X[:Y]
int RunSetStages(Context& ctx);        // COUNT
int RunSetStage(Context& ctx);         // STAGE on|off
int RunSetColour(Context& ctx);        // STAGE RRGGBB
int RunSetXYSplit(Context& ctx);       // on|off
int RunSetButton(Context& ctx);        // B FUNCTION [ARGS...]
int RunSetKeyMode(Context& ctx);       // M
int RunSetRate(Context& ctx);          // HZ
int RunSetLighting(Context& ctx);      // MODE [PARAM=VALUE...]
int RunSetPointerSpeed(Context& ctx);  // N
int RunSetScrollLines(Context& ctx);   // N|screen
int RunSetDoubleClick(Context& ctx);   // MS
int RunSetPrecision(Context& ctx);     // on|off

// The stored profiles as a whole.
int RunUse(Context& ctx);    // N
int RunReset(Context& ctx);  // N
int RunCopy(Context& ctx);   // FROM TO

// The stored macros.
int RunMacroNew(Context& ctx);     // NAME [EVENTS]
int RunMacroRename(Context& ctx);  // NAME NEW
int RunMacroDelete(Context& ctx);  // NAME
int RunMacroLoop(Context& ctx);    // NAME until-pressed|while-held|COUNT
int RunMacroEvents(Context& ctx);  // NAME EVENTS

}  // namespace velmar::cli
