#include "cli/profile_file_args.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "model/macro.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"

namespace velmar::cli {

namespace {
// A data file that failed to load is fine when it is not there (first start); one that is there
// was not read, and the command stops rather than work without it.
bool LoadedOrMissing(bool loaded, const char* name) {
    if (loaded) return true;
    const std::string path = platform::ToUtf8(platform::DataFolder()) + name;
    if (::access(path.c_str(), F_OK) != 0) return true;
    std::fprintf(stderr, "velmarctl: cannot read %s\n", path.c_str());
    return false;
}
}  // namespace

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
    if (!LoadedOrMissing(LoadProfiles(), "pro.dct") || !LoadedOrMissing(LoadMacros(), "mac.dct"))
        return nullptr;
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
