#include "cli/data_folder.h"

#include <cstdio>
#include <filesystem>

#include "config/options.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar::cli {

bool PrepareDataCommand(const Context& ctx) {
    ApplyConfigFolder(ctx);
    // As at start: the text table first (it names the data folder), then the options.
    LoadTextTable(platform::ExeFolder() + u"text.xml");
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
    // The program makes its data folder at start; the tool does the same, parents included.
    std::error_code ec;
    std::filesystem::create_directories(platform::ToUtf8(platform::DataFolder()), ec);
    if (ec)
        std::fprintf(stderr, "velmarctl: cannot create %s: %s\n",
                     platform::ToUtf8(platform::DataFolder()).c_str(), ec.message().c_str());
    return true;
}

}  // namespace velmar::cli
