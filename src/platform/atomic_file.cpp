#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/file_stamp.h"
#include "platform/log.h"

namespace velmar::platform {

namespace {
std::atomic<AtomicSaveObserver> saveObserver{nullptr};

void Observe(AtomicSaveStep step) {
    if (const AtomicSaveObserver observer = saveObserver.load()) observer(step);
}

// The file a save of path replaces: path itself, or the file a symbolic link there leads to
// (through any number of links), so that the link stays a link. Gives false with errno set when
// the link leads nowhere or round in a loop (realpath's ENOENT, ELOOP), or when what would be
// replaced is not a regular file: nothing is ever written through a directory, FIFO or device.
// existing tells whether there is a file to replace, and its status.
bool SaveTarget(const std::string& path, std::string* target, struct stat* existing, bool* exists) {
    *target = path;
    *exists = false;
    // Nothing there, or a folder on the way that cannot be searched: the save creates the file,
    // or fails as creating it does.
    if (::lstat(path.c_str(), existing) != 0) return true;
    if (S_ISLNK(existing->st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return false;
        *target = resolved;
        std::free(resolved);
        if (::lstat(target->c_str(), existing) != 0) return false;
    }
    if (!S_ISREG(existing->st_mode)) {
        errno = S_ISDIR(existing->st_mode) ? EISDIR : EINVAL;
        return false;
    }
    *exists = true;
    return true;
}

// A temporary file is the target's name with a dot before it and this marker and mkstemp's six
// characters after it.
constexpr char kTempMarker[] = ".velmar-tmp-";
constexpr size_t kTempMarkerLength = sizeof kTempMarker - 1;
constexpr char kTempRandom[] = "XXXXXX";  // mkstemp's pattern
constexpr size_t kTempRandomLength = sizeof kTempRandom - 1;

// The temporary file name for a target named base.
std::string TemporaryName(const std::string& base) {
    return "." + base + kTempMarker + kTempRandom;
}

// Whether name is one of our temporary files for a target named base.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
    const size_t randomAt = 1 + base.size() + kTempMarkerLength;
    if (name.size() != randomAt + kTempRandomLength || name[0] != '.' ||
        name.compare(1, base.size(), base) != 0 ||
        name.compare(1 + base.size(), kTempMarkerLength, kTempMarker) != 0)
        return false;
    for (size_t i = randomAt; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the temporary files of earlier saves of path that were cut short. A save holds a lock
// on its temporary file until it has renamed it, so one whose lock can be taken has no writer
// left. Only regular files are touched, and only while the name still refers to the file that
// was found unlocked. ours is the name of this save's own temporary file.
void RemoveStaleTemporaries(const std::string& path, const std::string& ours) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOf(name, base) || name == ours) continue;
        const std::string full = folder + name;
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat found {
        }, named{};
        if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(full.c_str(), &named) == 0 &&
            named.st_dev == found.st_dev && named.st_ino == found.st_ino) {
            if (::unlink(full.c_str()) == 0)
                Log("Removed %s, left by a save cut short", full.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Creates the temporary file beside path and locks it (see RemoveStaleTemporaries). Gives the
// descriptor, or -1 with errno set.
int CreateTemporary(const std::string& path, std::string* temp) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 8; ++attempt) {
        *temp = folder + TemporaryName(base);
        const int fd = ::mkstemp(temp->data());
        if (fd < 0) return -1;
        // Filesystems without locks still save; their leftovers are then never removed.
        if (::flock(fd, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
            errno != EINVAL) {
            const int err = errno;
            ::unlink(temp->c_str());
            ::close(fd);
            errno = err;
            return -1;
        }
        // Another save's clean-up may have taken the file for a leftover before it was locked.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) == 0 && ::lstat(temp->c_str(), &named) == 0 &&
            named.st_dev == mine.st_dev && named.st_ino == mine.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}
}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, bool* createFailed) {
    if (createFailed) *createFailed = true;
    std::string target;
    struct stat old {};
    bool replacing = false;
    if (!SaveTarget(path, &target, &old, &replacing)) return false;
    std::string temp;
    const int fd = CreateTemporary(target, &temp);
    if (fd < 0) return false;
    if (createFailed) *createFailed = false;
    RemoveStaleTemporaries(target, temp.substr(temp.find_last_of('/') + 1));
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    mode_t mode = 0666;
    if (replacing) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    int saved = errno;
    if (ok) Observe(AtomicSaveStep::Written);
    // The lock goes with the descriptor, after the rename: until then the file is in use.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (ok) {
        Observe(AtomicSaveStep::Renamed);
        // What now stands at path is this save's: a watcher of the file can tell it apart.
        struct stat written {};
        if (::fstat(fd, &written) == 0) NoteOwnSave(path, StampOf(written));
    }
    if (!ok) ::unlink(temp.c_str());
    if (::close(fd) != 0 && ok) {
        // The data reached the disk (fsync) and the name; a late close error changes nothing.
        Log("close %s err=%d", target.c_str(), errno);
    }
    if (!ok) {
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    std::string folder = target.substr(0, target.find_last_of('/') + 1);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveSaveLeftovers(const std::string& path) {
    std::string target;
    struct stat existing {};
    bool exists = false;
    if (SaveTarget(path, &target, &existing, &exists)) RemoveStaleTemporaries(target, "");
}

AtomicSaveObserver SetAtomicSaveObserver(AtomicSaveObserver observer) {
    return saveObserver.exchange(observer);
}

}  // namespace velmar::platform
