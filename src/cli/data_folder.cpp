#include "cli/data_folder.h"

#include <cstdio>

#include "app/options.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar::cli {

bool PrepareDataCommand(const Context& ctx) {
    ApplyConfigFolder(ctx);
    if (!LoadOptions()) {
        std::fprintf(stderr, "velmarctl: the options in %scfg.ini cannot be used\n",
                     platform::ToUtf8(platform::ExeFolder()).c_str());
        return false;
    }
    BuildDefaultKeyTable();
    if (!ctx.data.empty()) {
        platform::SetDataFolder(platform::ToUtf16(ctx.data));
    } else if (!TextTable.tc_appdata.empty()) {
        platform::SetDataFolder(platform::LocalAppDataFolder() + u"/" + TextTable.tc_appdata);
    } else {
        std::fprintf(stderr,
                     "velmarctl: no data folder is known (the text table names none); "
                     "give one with --data DIR\n");
        return false;
    }
    return true;
}

}  // namespace velmar::cli
