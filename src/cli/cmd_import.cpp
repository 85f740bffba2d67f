// velmarctl import: reads a profile file into a stored profile, as the program's profile menu
// does, and saves the result as the program's apply would: the macros, then the profiles.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/profile_file_args.h"
#include "model/macro.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "store/profile_files.h"

namespace velmar::cli {

int RunImport(Context& ctx) {
    ProfileFileArgs args;
    if (int status = ParseProfileFileArgs(ctx.args, "usage: import [--profile N] FILE", &args);
        status != kExitOk)
        return status;
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    int position = 0;
    ProfileData* profile = StoredProfile(args.profileNumber, &position);
    if (!profile) return kExitFailure;

    const std::string path = ProfileFilePathForOpen(args.file);
    const ProfileFileResult result = ImportProfile(path, *profile, MacroList);
    ShowProfileFileMessage(result);
    if (!result.done) return kExitFailure;

    const std::string folder = Printable(platform::DataFolder());
    // The macros first: a stored profile never names a macro that mac.dct lacks.
    if (result.MacroListChanged()) {
        if (!SaveMacros()) {
            std::fprintf(stderr, "velmarctl: cannot write %smac.dct; nothing was saved\n",
                         folder.c_str());
            return kExitFailure;
        }
    }
    if (!SaveProfiles()) {
        std::fprintf(stderr, "velmarctl: cannot write %spro.dct\n", folder.c_str());
        return kExitFailure;
    }
    std::printf("%s imported into profile %d \"%s\": %zu macro%s added, %zu found\n", path.c_str(),
                position, Printable(FieldText(profile->Name)).c_str(), result.addedMacros.size(),
                result.addedMacros.size() == 1 ? "" : "s", result.foundMacros);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace velmar::cli
