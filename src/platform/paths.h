#pragma once
// Where the program's files live: the folder of the executable (cfg.ini, text.xml, skins/, the
// device library) and the per-user data folder. Both end in '/'.
#include <string>
#include <string_view>

namespace velmar::platform {

// The folder of the running executable, from /proc/self/exe, unless overridden.
const std::u16string& ExeFolder();
// Overrides the executable's folder (the command-line tool's --dir, tests). A missing final '/'
// is added. An empty text restores the real folder.
void SetExeFolder(std::u16string folder);

// The user's home folder: $HOME, else the password database's; "." when neither knows one.
std::string HomeFolder();
// The per-user local application-data folder: $XDG_DATA_HOME, else ~/.local/share. No final '/'.
std::u16string LocalAppDataFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config. No final '/'.
std::string UserConfigFolder();

// The per-user data folder that holds the profiles and macros, ending in '/'. Empty until set.
const std::u16string& DataFolder();
void SetDataFolder(std::u16string folder);

// Whether name names one folder inside another: not empty, not "." or "..", and without a path
// separator ('/' or '\\') or NUL. The data folder's name from the texts must be one, so that the
// data folder stays inside the local application-data folder.
bool IsSingleFolderName(std::u16string_view name);

// Adds a final '/' to a non-empty folder text that lacks one.
std::u16string WithTrailingSlash(std::u16string folder);

}  // namespace velmar::platform
