// velmarctl import: reads a profile file (or its JSON form) into a stored profile, as the
// program's profile menu does, and saves the result at once: the macros, then the profiles.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/edit_session.h"
#include "cli/profile_file_args.h"
#include "cli/profile_json.h"
#include "model/macro.h"
#include "platform/file_read.h"
#include "platform/utf.h"
#include "store/profile_files.h"

namespace velmar::cli {

namespace {

// A JSON profile file is a few kilobytes; much more is no profile.
constexpr size_t kMaxJsonSize = 4 << 20;

// The profile file's bytes of a JSON document at path ("-": standard input). False after the
// reason on stderr.
bool ReadJsonProfile(const std::string& path, std::vector<uint8_t>* image) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        const platform::FileRead read = platform::ReadFileHead(path, kMaxJsonSize + 1);
        if (!read.ok()) {
            Failure(platform::CannotReadMessage(path, read));
            return false;
        }
        text = read.bytes;
    }
    if (text.size() > kMaxJsonSize) {
        Failure(path + " is too long for a profile");
        return false;
    }
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        Failure(path + " is not JSON: " + e.what());
        return false;
    }
    std::string error;
    if (!ProfileFileFromJson(doc, image, &error)) {
        Failure(path + ": " + error);
        return false;
    }
    return true;
}

}  // namespace

int RunImport(Context& ctx) {
    const std::string& file = ctx.args[0];
    const bool asJson = JsonProfileFile(ctx, file);
    if (!LoadForEdit(ctx)) return kExitFailure;
    int position = 0;
    ProfileData* profile = EditedProfile(ctx, &position);
    if (!profile) return kExitFailure;

    std::string path;
    ProfileFileResult result;
    if (asJson) {
        path = file;
        std::vector<uint8_t> image;
        if (!ReadJsonProfile(path, &image)) return kExitFailure;
        result = ImportProfileImage(image, *profile, MacroList);
    } else {
        path = ProfileFilePathForOpen(file);
        result = ImportProfile(path, *profile, MacroList);
    }
    ShowProfileFileMessage(result);
    if (!result.done) return kExitFailure;

    // The macros first: a stored profile never names a macro that mac.dct lacks.
    std::vector<Saved> files;
    if (result.MacroListChanged()) files.push_back(Saved::Macros);
    files.push_back(Saved::Profiles);
    const size_t added = result.addedMacros.size();
    return FinishEdit(
        ctx, files,
        {path + " imported into profile " + std::to_string(position) + " \"" +
         platform::ToUtf8(FieldText(profile->Name)) + "\": " + std::to_string(added) + " macro" +
         (added == 1 ? "" : "s") + " added, " + std::to_string(result.foundMacros) + " found"},
        profile);
}

}  // namespace velmar::cli
