#pragma once
// What export and import share: their arguments, the stored profile they work on, and how the
// messages of profile files are shown.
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

// Loads the stored profiles and macros and gives the profile to work on: number N of the list,
// or the current one (the one curid.dct names, else the first, as the program selects it).
// Null after a message on stderr: no such profile, or a data file that is there but cannot be
// read (nothing is then saved over it). position gets the profile's 1-based position.
ProfileData* LoadChosenProfile(int number, int* position);

// Shows the result's message as the program's message dialog would, "Tips: text" on stderr.
void ShowProfileFileMessage(const ProfileFileResult& result);

}  // namespace velmar::cli
