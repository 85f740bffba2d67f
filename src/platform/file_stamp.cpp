/*
 * Builds file stamps from stat and keeps, under a mutex, the stamp of this process's last save of
 * each path, so a later stamp can be matched against it.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace velmar::platform {

namespace {
std::mutex ownSavesMutex;
std::map<std::string, FileStamp>& OwnSaves() {
    static std::map<std::string, FileStamp> saves;  // one entry a path saved: a handful
    return saves;
}
}  // namespace

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    // A path stat cannot reach gives the default stamp, whose size is -1.
    if (::stat(path.c_str(), &st) != 0) return {};
    return StampOf(st);
}

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // For example, 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void NoteOwnSave(const std::string& path, const FileStamp& stamp) {
    std::lock_guard lock(ownSavesMutex);
    // Only the newest save of a path is kept, keyed by the path string exactly as spelled.
    OwnSaves()[path] = stamp;
}

bool IsOwnSave(const std::string& path, const FileStamp& stamp) {
    std::lock_guard lock(ownSavesMutex);
    const auto it = OwnSaves().find(path);
    return it != OwnSaves().end() && it->second == stamp;
}

}  // namespace velmar::platform
