// velmarctl export: writes a stored profile and the macros its buttons use into a profile file,
// as the program's profile menu does.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/profile_file_args.h"
#include "model/macro.h"
#include "platform/utf.h"
#include "store/profile_files.h"

namespace velmar::cli {

int RunExport(Context& ctx) {
    ProfileFileArgs args;
    if (int status = ParseProfileFileArgs(ctx.args, "usage: export [--profile N] FILE", &args);
        status != kExitOk)
        return status;
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    int position = 0;
    const ProfileData* profile = StoredProfile(args.profileNumber, &position);
    if (!profile) return kExitFailure;

    const std::string path = ProfileFilePathForSave(args.file);
    const ProfileFileResult result = ExportProfile(*profile, MacroList, path);
    ShowProfileFileMessage(result);
    if (!result.done) return kExitFailure;
    std::printf("profile %d \"%s\" exported to %s with %zu macro%s\n", position,
                Printable(FieldText(profile->Name)).c_str(), path.c_str(), result.macroSlots,
                result.macroSlots == 1 ? "" : "s");
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace velmar::cli
