/*
 * Thin wrappers over stat, mkdir and readlink.
 */
#include "platform/files.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar::platform {

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool CreateFolders(const std::string& path) {
    struct stat st {};
    if (path.empty()) return false;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Each missing folder from the top down; one that another process makes meanwhile is fine.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0 &&
            errno != EEXIST)
            return false;
        if (at == std::string::npos) break;
    }
    // EEXIST is accepted above even for a plain file, so this stat decides the result.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadSymlink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink writes no NUL, and a result that fills the whole buffer may be truncated, so it
    // counts as unreadable.
    if (n < 0 || size_t(n) >= target.size()) return std::nullopt;
    target.resize(size_t(n));
    return target;
}

}  // namespace velmar::platform
