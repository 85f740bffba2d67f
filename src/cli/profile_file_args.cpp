#include "cli/profile_file_args.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "cli/data_folder.h"
#include "model/macro.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

int ParseProfileFileArgs(const std::vector<std::string>& args, const char* usage,
                         ProfileFileArgs* out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--profile") {
            if (i + 1 >= args.size() || out->profileNumber) return UsageError(usage);
            const std::string& value = args[++i];
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 1)
                return UsageError("--profile takes a profile number from 1");
            out->profileNumber = n;
        } else if (out->file.empty() && !a.empty() && a[0] != '-') {
            out->file = a;
        } else {
            return UsageError(usage);
        }
    }
    if (out->file.empty()) return UsageError(usage);
    return kExitOk;
}

ProfileData* LoadChosenProfile(int number, int* position) {
    if (!UsableLoad(LoadProfiles()) || !UsableLoad(LoadMacros())) return nullptr;
    if (ProfileList.empty()) {
        std::fprintf(stderr,
                     "velmarctl: no profiles are stored; create them with 'profiles init'\n");
        return nullptr;
    }
    if (number > 0) {
        if (size_t(number) > ProfileList.size()) {
            std::fprintf(stderr, "velmarctl: there is no profile %d (%zu stored)\n", number,
                         ProfileList.size());
            return nullptr;
        }
        *position = number;
        return ProfileList[size_t(number - 1)].get();
    }
    const uint32_t current = LoadCurrentId();
    for (size_t i = 0; i < ProfileList.size(); ++i)
        if (current != 0 && ProfileList[i]->Id == current) {
            *position = int(i + 1);
            return ProfileList[i].get();
        }
    *position = 1;
    return ProfileList.front().get();
}

void ShowProfileFileMessage(const ProfileFileResult& result) {
    if (result.message == ProfileFileMessage::None) return;
    platform::ShowMessageBox(result.MessageText(), std::u16string(kProfileFileMessageTitle));
}

}  // namespace velmar::cli
