#include "store/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {

namespace {
static_assert(kMacroFileSize == kMaxMacros * sizeof(MacroRecord));
static_assert(kProfileFileSize == kProfileSlots * sizeof(ProfileData));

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

bool SaveImage(FileKind kind, const std::vector<uint8_t>& image) {
    const std::string path = DataPath(kind == FileKind::Macros ? "mac.dct" : "pro.dct");
    bool createFailed = true;
    if (path.empty()) {
        errno = ENOENT;
    } else if (WriteFileAtomic(path, image.data(), image.size(), &createFailed)) {
        return true;
    }
    const int err = errno;
    if (kind == FileKind::Macros) {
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
}  // namespace

long ReadFileHead(const std::string& path, void* out, size_t size) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, static_cast<uint8_t*>(out) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: keep what was read
        done += size_t(n);
    }
    ::close(fd);
    return long(done);
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, bool* createFailed) {
    if (createFailed) *createFailed = true;
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    if (createFailed) *createFailed = false;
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
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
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

bool LoadMacros() {
    std::vector<uint8_t> image(kMacroFileSize, 0);
    const long read = ReadFileHead(DataPath("mac.dct"), image.data(), image.size());
    if (read < 0) Log("Open file err=%d", errno);
    MacrosFromImage(image);
    return read >= 0;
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

bool LoadProfiles() {
    std::vector<uint8_t> image(kProfileFileSize, 0);
    const long read = ReadFileHead(DataPath("pro.dct"), image.data(), image.size());
    if (read < 0) Log("Open pro file err=%d", errno);
    ProfilesFromImage(image);
    return read >= 0;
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

uint32_t LoadCurrentId() {
    uint8_t bytes[4] = {};
    ReadFileHead(DataPath("curid.dct"), bytes, sizeof bytes);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

bool SaveCurrentId() {
    if (!pFile) return false;
    const std::string path = DataPath("curid.dct");
    return !path.empty() && WriteFileAtomic(path, &pFile->Id, sizeof pFile->Id);
}

}  // namespace velmar
