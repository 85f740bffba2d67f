#include "store/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/file_read.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {

namespace {
static_assert(kMacroFileSize == kMaxMacros * sizeof(MacroRecord));
static_assert(kProfileFileSize == kProfileSlots * sizeof(ProfileData));

constexpr char kTempSuffix[] = ".XXXXXX";  // mkstemp's pattern
constexpr size_t kTempSuffixLength = sizeof kTempSuffix - 1;

// An empty data folder is not the working directory: files in it cannot be opened.
std::string DataPath(const char* name) {
    const std::u16string& folder = platform::DataFolder();
    if (folder.empty()) return {};
    return platform::ToUtf8(folder) + name;
}

uint32_t SlotId(const uint8_t* slot) {
    uint32_t id;
    std::memcpy(&id, slot + 4, sizeof id);
    return id;
}

enum class FileKind { Macros, Profiles };

// Reads at most fileSize bytes of the file into image (which stays zero beyond them).
DataFileLoad ReadDataFile(const char* name, size_t recordSize, size_t fileSize,
                          std::vector<uint8_t>* image, int* error) {
    DataFileLoad load;
    load.path = DataPath(name);
    load.recordSize = recordSize;
    load.fileSize = fileSize;
    image->assign(fileSize, 0);
    const platform::FileRead read = platform::ReadFileHead(load.path, fileSize);
    *error = read.error;
    if (read.ok()) {
        load.status = DataFileLoad::Status::Loaded;
        load.size = read.size;
        std::memcpy(image->data(), read.bytes.data(), read.bytes.size());
    } else if (read.unreadable()) {
        load.status = DataFileLoad::Status::Unreadable;
        load.reason = read.reason;
    }
    return load;
}

// A save never replaces a file that is there but cannot be read: it may hold the user's work.
bool RefuseUnreadable(const std::string& path, const char* what) {
    const platform::FileRead check = platform::CheckFileReadable(path);
    if (!check.unreadable()) return false;
    Log("%s: %s is not replaced: %s", what, path.c_str(), check.reason.c_str());
    errno = check.error;
    return true;
}

bool SaveImage(FileKind kind, const std::vector<uint8_t>& image) {
    const bool macros = kind == FileKind::Macros;
    const std::string path = DataPath(macros ? "mac.dct" : "pro.dct");
    if (!path.empty() && RefuseUnreadable(path, macros ? "Save macro" : "Save pro")) return false;
    bool createFailed = true;
    if (path.empty()) {
        errno = ENOENT;
    } else if (WriteFileAtomic(path, image.data(), image.size(), &createFailed)) {
        return true;
    }
    const int err = errno;
    if (macros) {
        if (createFailed)
            Log("Save macro: CreateFile err=%d", err);
        else
            Log("Save macro: WriteFile err=%d", err);
    } else {
        if (createFailed)
            Log("Save pro: CreateFile err=%d", err);
        else
            Log("Save pro: WriteFile err=%d", err);
    }
    return false;
}

// Whether name is base followed by a suffix that mkstemp makes.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + kTempSuffixLength || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the temporary files of earlier saves of path that were cut short. A save holds a lock
// on its temporary file until it has renamed it, so one whose lock can be taken has no writer
// left. Only regular files are touched, and only while the name still refers to the file that
// was found unlocked.
void RemoveStaleTemporaries(const std::string& path, const std::string& ours) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOf(name, base)) continue;
        const std::string full = folder + name;
        if (full == ours) continue;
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
    for (int attempt = 0; attempt < 8; ++attempt) {
        *temp = path + kTempSuffix;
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

std::string DataFileLoad::Message() const {
    return "cannot read " + path + ": " + (reason.empty() ? "unknown error" : reason);
}

bool DataFileLoad::CutOrOversized() const {
    return status == Status::Loaded && recordSize != 0 &&
           (size % recordSize != 0 || size > fileSize);
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, bool* createFailed) {
    if (createFailed) *createFailed = true;
    std::string temp;
    const int fd = CreateTemporary(path, &temp);
    if (fd < 0) return false;
    if (createFailed) *createFailed = false;
    RemoveStaleTemporaries(path, temp);
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    struct stat old {};
    mode_t mode = 0666;
    if (::stat(path.c_str(), &old) == 0) {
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
    // The lock goes with the descriptor, after the rename: until then the file is in use.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) ::unlink(temp.c_str());
    if (::close(fd) != 0 && ok) {
        // The data reached the disk (fsync) and the name; a late close error changes nothing.
        Log("close %s err=%d", path.c_str(), errno);
    }
    if (!ok) {
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void MacrosFromImage(std::span<const uint8_t> file) {
    std::vector<uint8_t> image(kMacroFileSize, 0);
    if (!file.empty()) std::memcpy(image.data(), file.data(), std::min(file.size(), image.size()));
    MacroList.clear();
    for (size_t slot = 0; slot < kMaxMacros; ++slot) {
        const uint8_t* bytes = image.data() + slot * sizeof(MacroRecord);
        if (SlotId(bytes) == 0) continue;
        auto record = std::make_unique<MacroRecord>();
        std::memcpy(record.get(), bytes, sizeof(MacroRecord));
        MacroList.push_back(std::move(record));
    }
}

DataFileLoad LoadMacros() {
    std::vector<uint8_t> image;
    int error = 0;
    DataFileLoad load =
        ReadDataFile("mac.dct", sizeof(MacroRecord), kMacroFileSize, &image, &error);
    if (!load) Log("Open file err=%d", error);
    MacrosFromImage(image);
    return load;
}

DataFileLoad CheckMacroFile() {
    DataFileLoad load;
    load.path = DataPath("mac.dct");
    load.recordSize = sizeof(MacroRecord);
    load.fileSize = kMacroFileSize;
    const platform::FileRead check = platform::CheckFileReadable(load.path);
    if (check.ok()) {
        load.status = DataFileLoad::Status::Loaded;
        load.size = check.size;
    } else if (check.unreadable()) {
        load.status = DataFileLoad::Status::Unreadable;
        load.reason = check.reason;
    }
    return load;
}

bool SaveMacros() {
    std::vector<uint8_t> image(kMacroFileSize, 0);
    size_t slot = 0;
    for (const auto& macro : MacroList) {
        if (slot == kMaxMacros) break;
        if (macro->Id == 0 || macro->Events[0].Key == 0) continue;
        std::memcpy(image.data() + slot * sizeof(MacroRecord), macro.get(), sizeof(MacroRecord));
        ++slot;
    }
    return SaveImage(FileKind::Macros, image);
}

void ProfilesFromImage(std::span<const uint8_t> file) {
    std::vector<uint8_t> image(kProfileFileSize, 0);
    if (!file.empty()) std::memcpy(image.data(), file.data(), std::min(file.size(), image.size()));
    // The current profile lives in the list: keep it current by its identity, never dangling.
    const uint32_t currentId = pFile ? pFile->Id : 0;
    pFile = nullptr;
    ProfileList.clear();
    for (size_t slot = 0; slot < kProfileSlots; ++slot) {
        const uint8_t* bytes = image.data() + slot * sizeof(ProfileData);
        if (SlotId(bytes) == 0) continue;
        auto record = std::make_unique<ProfileData>();
        std::memcpy(record.get(), bytes, sizeof(ProfileData));
        ProfileList.push_back(std::move(record));
    }
    if (currentId != 0) pFile = FindProfile(currentId);
}

DataFileLoad LoadProfiles() {
    std::vector<uint8_t> image;
    int error = 0;
    DataFileLoad load =
        ReadDataFile("pro.dct", sizeof(ProfileData), kProfileFileSize, &image, &error);
    if (!load) Log("Open pro file err=%d", error);
    ProfilesFromImage(image);
    return load;
}

bool SaveProfiles() {
    std::vector<uint8_t> image(kProfileFileSize, 0);
    size_t slot = 0;
    for (const auto& profile : ProfileList) {
        if (slot == kProfileSlots) break;
        if (profile->Id == 0) continue;
        std::memcpy(image.data() + slot * sizeof(ProfileData), profile.get(), sizeof(ProfileData));
        ++slot;
    }
    return SaveImage(FileKind::Profiles, image);
}

DataFileLoad LoadCurrentId(uint32_t* id) {
    std::vector<uint8_t> bytes;
    int error = 0;
    DataFileLoad load = ReadDataFile("curid.dct", sizeof *id, sizeof *id, &bytes, &error);
    *id = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
          uint32_t(bytes[3]) << 24;
    return load;
}

uint32_t LoadCurrentId() {
    uint32_t id = 0;
    LoadCurrentId(&id);
    return id;
}

bool SaveCurrentId() {
    if (!pFile) return false;
    const std::string path = DataPath("curid.dct");
    if (path.empty() || RefuseUnreadable(path, "Save curid")) return false;
    return WriteFileAtomic(path, &pFile->Id, sizeof pFile->Id);
}

}  // namespace velmar
