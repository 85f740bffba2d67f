/*
 * Decides whether a profile-file argument is in the JSON form, works out the path a JSON file is
 * saved to, and shows a profile-file result's message through the platform message box.
 */
#include "cli/profile_file_args.h"

#include "platform/message_box.h"
#include "platform/utf.h"

namespace velmar::cli {

namespace {
// At least one character must come before the extension, so a bare ".json" does not count as the
// JSON form by its name.
bool EndsWithJson(const std::string& name) {
    return name.size() > 5 && platform::EqualsNoCase(std::string_view(name).substr(name.size() - 5),
                                                     std::string_view(".json"));
}
}  // namespace

bool JsonProfileFile(const Context& ctx, const std::string& file) {
    return ctx.json || file == "-" || EndsWithJson(file);
}

std::string JsonFilePathForSave(const std::string& typed) {
    const size_t slash = typed.find_last_of('/');
    const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (typed == "-" || name.empty() || (dot != std::string::npos && dot + 1 < name.size()))
        return typed;
    // Reached only when the name has no extension or ends in a dot: "dir/prof" becomes
    // "dir/prof.json" and "prof." becomes "prof.json", while "prof.txt", "-" and "dir/" come back
    // as typed.
    return typed + (typed.back() == '.' ? "json" : ".json");
}

void ShowProfileFileMessage(const ProfileFileResult& result) {
    if (result.message == ProfileFileMessage::None) return;
    platform::ShowMessageBox(result.MessageText(), std::u16string(kProfileFileMessageTitle));
}

}  // namespace velmar::cli
