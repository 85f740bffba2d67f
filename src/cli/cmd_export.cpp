// velmarctl export: writes a stored profile and the macros its buttons use into a profile file,
// as the program's profile menu does, or into its readable JSON form.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/data_folder.h"
#include "cli/profile_file_args.h"
#include "cli/profile_json.h"
#include "model/macro.h"
#include "platform/utf.h"
#include "store/profile_files.h"

namespace velmar::cli {

// Picks the output form from the file argument before loading anything. JSON output goes through
// the same binary image the profile file would hold, so both forms carry the same bytes. The
// binary form leaves the writing and macro counting to ExportProfile.
int RunExport(Context& ctx) {
    const std::string& file = ctx.args[0];
    const bool asJson = JsonProfileFile(ctx, file);
    if (!PrepareDataCommand(ctx)) return kExitFailure;
    int position = 0;
    const ProfileData* profile = StoredProfile(ctx.profileNumber, &position);
    if (!profile) return kExitFailure;

    std::string path;
    ProfileFileResult result;
    if (asJson) {
        path = JsonFilePathForSave(file);
        const std::vector<uint8_t> image =
            ProfileFileImage(*profile, MacroList, &result.leftOutMacros, &result.macroSlots);
        const std::string text = ProfileFileJson(image).dump(2) + "\n";
        if (path == "-") {
            std::cout << text << std::flush;
            // A failed write to standard output leaves the stream in a failed state, so the stream
            // state after the flush tells whether the document got out.
            result.done = bool(std::cout);
        } else {
            // Only done, message and error are taken from the write. That keeps leftOutMacros and
            // macroSlots, which ProfileFileImage filled in above.
            const ProfileFileResult written = WriteProfileFile(
                path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            result.done = written.done;
            result.message = written.message;
            result.error = written.error;
        }
        // Set only after a successful write, so a failed write keeps its own error message rather
        // than the note about left-out macros.
        if (result.done && !result.leftOutMacros.empty())
            result.message = ProfileFileMessage::MacrosLeftOut;
    } else {
        path = ProfileFilePathForSave(file);
        result = ExportProfile(*profile, MacroList, path);
    }
    ShowProfileFileMessage(result);
    // ShowProfileFileMessage has already told the reason, so a failure just sets the exit code.
    if (!result.done) return kExitFailure;
    // On standard output the document stands alone.
    if (path != "-")
        std::printf("profile %d \"%s\" exported to %s with %zu macro%s\n", position,
                    Printable(FieldText(profile->Name)).c_str(), path.c_str(), result.macroSlots,
                    result.macroSlots == 1 ? "" : "s");
    // With 1 macro slot this prints "with 1 macro"; with 3 it prints "with 3 macros".
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace velmar::cli
