#pragma once
// What export and import share: their arguments and how the messages of profile files are
// shown.
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "model/profile.h"
#include "store/profile_files.h"

namespace velmar::cli {

struct ProfileFileArgs {
    int profileNumber = 0;  // 1-based position in the profile list; 0: the current profile
    std::string file;
};

// Parses "[--profile N] FILE". Gives kExitOk, or the usage error's status after printing it.
int ParseProfileFileArgs(const std::vector<std::string>& args, const char* usage,
                         ProfileFileArgs* out);

// Shows the result's message as the program's message dialog would, "Tips: text" on stderr.
void ShowProfileFileMessage(const ProfileFileResult& result);

}  // namespace velmar::cli
