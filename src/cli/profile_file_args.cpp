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

void ShowProfileFileMessage(const ProfileFileResult& result) {
    if (result.message == ProfileFileMessage::None) return;
    platform::ShowMessageBox(result.MessageText(), std::u16string(kProfileFileMessageTitle));
}

}  // namespace velmar::cli
