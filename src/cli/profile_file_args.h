#pragma once
// What export and import share: which form a profile file takes, and how the messages of profile
// files are shown.
#include <string>

#include "cli/cli_common.h"
#include "store/profile_files.h"

namespace velmar::cli {

// Whether a command's FILE is the JSON form: with --json, or a name ending in ".json" (any case),
// or "-" (standard input or output, which only the JSON form uses).
bool JsonProfileFile(const Context& ctx, const std::string& file);

// The path a JSON profile file is written to: ".json" is added to a name without an extension.
std::string JsonFilePathForSave(const std::string& typed);

// Shows the result's message as the program's message dialog would, "Tips: text" on stderr.
void ShowProfileFileMessage(const ProfileFileResult& result);

}  // namespace velmar::cli
