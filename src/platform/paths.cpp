/*
 * Resolves the program's folders. The executable's folder comes from the /proc/self/exe link
 * unless overridden, and the home and XDG folders come from the environment. The per-user data
 * folder is empty until set. The two settable folders share g_mutex and get a trailing slash when
 * they are non-empty.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/utf.h"

namespace velmar::platform {

namespace {
std::mutex g_mutex;
std::u16string g_exeOverride;
std::u16string g_dataFolder;

std::u16string RealExeFolder() {
    const std::optional<std::string> exe = ReadSymlink("/proc/self/exe");
    const size_t slash = exe ? exe->rfind('/') : std::string::npos;
    // With no link, or no slash in it, the working directory "./" is used.
    if (slash == std::string::npos) return u"./";
    // /prog gives "/"; /opt/app/prog gives "/opt/app/".
    return WithTrailingSlash(ToUtf16(slash == 0 ? std::string("/") : exe->substr(0, slash)));
}
}  // namespace

bool IsSingleFolderName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The explicit length 3 keeps the NUL in the set of characters searched for.
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::u16string WithTrailingSlash(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    return folder;
}

const std::u16string& ExeFolder() {
    // The real folder is read once, on the first call.
    static const std::u16string real = RealExeFolder();
    std::lock_guard lock(g_mutex);
    return g_exeOverride.empty() ? real : g_exeOverride;
}

void SetExeFolder(std::u16string folder) {
    std::lock_guard lock(g_mutex);
    g_exeOverride = WithTrailingSlash(std::move(folder));
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // The password database is asked only when HOME is unset or empty.
        if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    return home ? home : ".";
}

std::u16string LocalAppDataFolder() {
    // Only an absolute path is taken; a relative or empty one falls back to the home default.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return ToUtf16(xdg);
    return ToUtf16(HomeFolder() + "/.local/share");
}

std::string UserConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    return HomeFolder() + "/.config";
}

const std::u16string& DataFolder() {
    std::lock_guard lock(g_mutex);
    return g_dataFolder;
}

void SetDataFolder(std::u16string folder) {
    std::lock_guard lock(g_mutex);
    g_dataFolder = WithTrailingSlash(std::move(folder));
}

}  // namespace velmar::platform
