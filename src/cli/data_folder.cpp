/*
 * Sets up the data commands and picks the profile they work on. PrepareDataCommand repeats the
 * program's start steps in order: config folder, text table, options, default key table, then a
 * data folder taken from --data or from the text table's tc_appdata under the local app data
 * folder, which it then creates. UsableLoad turns a DataFileLoad into go or stop: it stops only on
 * an unreadable file and warns about a size that does not fit the records. StoredProfile loads
 * profiles and macros, then hands off to PickProfile, which turns a number into a ProfileList
 * entry and reads curid.dct only when it needs the current profile.
 */
#include "cli/data_folder.h"

#include <cstdio>
#include <filesystem>

#include "config/options.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_table.h"
#include "text/xml_reader.h"

namespace velmar::cli {

bool PrepareDataCommand(const Context& ctx) {
    ApplyConfigFolder(ctx);
    // As at start: the text table first (it names the data folder), then the options.
    const std::u16string texts = ProgramTextFile();
    LoadTextTable(texts);
    if (!LoadOptions()) {
        std::fprintf(stderr, "velmarctl: the options in %scfg.ini cannot be used\n",
                     platform::ToUtf8(platform::ExeFolder()).c_str());
        return false;
    }
    BuildDefaultKeyTable();
    // --data wins over the text table; its UTF-8 words are converted to UTF-16 for the platform
    // layer.
    if (!ctx.data.empty()) {
        platform::SetDataFolder(platform::ToUtf16(ctx.data));
    } else if (platform::IsSingleFolderName(TextTable.tc_appdata)) {
        platform::SetDataFolder(platform::LocalAppDataFolder() + u"/" + TextTable.tc_appdata);
    } else {
        // A name with a path separator or ".." would put the data outside the data root: it
        // counts as none.
        const std::string why =
            TextTableDocument().FileRead() ? "the text table names none" : TextFileProblem(texts);
        std::fprintf(stderr, "velmarctl: no data folder is known (%s); give one with --data DIR\n",
                     why.c_str());
        return false;
    }
    // The program makes its data folder at start; the tool does the same, parents included.
    std::error_code ec;
    // The error_code overload throws nothing; a folder that cannot be made is only reported, and
    // the function still gives true.
    std::filesystem::create_directories(platform::ToUtf8(platform::DataFolder()), ec);
    if (ec)
        std::fprintf(stderr, "velmarctl: cannot create %s: %s\n",
                     platform::ToUtf8(platform::DataFolder()).c_str(), ec.message().c_str());
    return true;
}

bool UsableLoad(const DataFileLoad& load) {
    // Only an unreadable file stops the command; a cut or oversized one goes on after the warning.
    if (load.Unreadable()) {
        std::fprintf(stderr, "velmarctl: %s; it is left as it is\n", load.Message().c_str());
        return false;
    }
    if (load.CutOrOversized()) {
        // When the file holds more bytes than its records take, the extra bytes are reported as
        // unread; otherwise the size is reported as ending in a partial record.
        if (load.size > load.fileSize)
            std::fprintf(stderr,
                         "velmarctl: warning: %s holds %llu bytes, more than the %zu of its "
                         "records; the rest is not read\n",
                         load.path.c_str(), static_cast<unsigned long long>(load.size),
                         load.fileSize);
        else
            std::fprintf(stderr,
                         "velmarctl: warning: %s holds %llu bytes, not a whole number of "
                         "%zu-byte records; the last record is cut short\n",
                         load.path.c_str(), static_cast<unsigned long long>(load.size),
                         load.recordSize);
    }
    return true;
}

ProfileData* StoredProfile(int number, int* position) {
    // Short-circuit: the macros are not loaded when the profiles file is unreadable.
    if (!UsableLoad(LoadProfiles()) || !UsableLoad(LoadMacros())) return nullptr;
    return PickProfile(number, position);
}

ProfileData* PickProfile(int number, int* position) {
    if (ProfileList.empty()) {
        std::fprintf(stderr,
                     "velmarctl: no profiles are stored; create them with 'profiles init'\n");
        return nullptr;
    }
    size_t index = 0;
    // Any number of 0 or below takes the current-profile branch.
    if (number > 0) {
        // With 2 profiles stored, number 3 is refused and number 2 gives index 1.
        if (size_t(number) > ProfileList.size()) {
            std::fprintf(stderr, "velmarctl: there is no profile %d (%zu stored)\n", number,
                         ProfileList.size());
            return nullptr;
        }
        index = size_t(number - 1);
    } else {
        // The current profile is the one curid.dct names; without one that matches, slot 1, as
        // the program selects it.
        uint32_t current = 0;
        // An id of 0 never matches, so a missing or zero id leaves index 0, the first slot.
        if (!UsableLoad(LoadCurrentId(&current))) return nullptr;
        for (size_t i = 0; i < ProfileList.size(); ++i)
            if (current != 0 && ProfileList[i]->Id == current) {
                index = i;
                break;
            }
    }
    // The position is 1-based: index 0 gives position 1.
    if (position) *position = int(index + 1);
    return ProfileList[index].get();
}

}  // namespace velmar::cli
