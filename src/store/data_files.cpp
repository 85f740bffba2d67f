#include "store/data_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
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

enum class BeforeSave { Write, Refuse, AlreadyHeld };

// A save never replaces a file that is there but cannot be read: it may hold the user's work.
// Only the part a load reads (the size of the save) is tried, however long the file has grown.
// A file that already holds exactly the bytes of the save is left as it is: the exit saves of an
// unchanged curid.dct or mac.dct then cost the quit no write and no sync, and a full or read-only
// disk has nothing to refuse when nothing would change.
BeforeSave CheckBeforeSave(const std::string& path, const void* data, size_t size,
                           const char* what) {
    const platform::FileRead head = platform::ReadFileHead(path, size + 1);
    if (head.unreadable()) {
        Log("%s: %s is not replaced: %s", what, path.c_str(), head.reason.c_str());
        errno = head.error;
        return BeforeSave::Refuse;
    }
    if (head.ok() && head.size == size && std::memcmp(head.bytes.data(), data, size) == 0) {
        platform::RemoveSaveLeftovers(path);
        return BeforeSave::AlreadyHeld;
    }
    return BeforeSave::Write;
}

bool SaveImage(FileKind kind, const std::vector<uint8_t>& image) {
    const bool macros = kind == FileKind::Macros;
    const std::string path = DataPath(macros ? "mac.dct" : "pro.dct");
    if (!path.empty()) {
        const BeforeSave before =
            CheckBeforeSave(path, image.data(), image.size(), macros ? "Save macro" : "Save pro");
        if (before != BeforeSave::Write) return before == BeforeSave::AlreadyHeld;
    }
    bool createFailed = true;
    if (path.empty()) {
        errno = ENOENT;
    } else if (platform::WriteFileAtomic(path, image.data(), image.size(), &createFailed)) {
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

}  // namespace

std::string DataFileLoad::Message() const {
    return "cannot read " + path + ": " + (reason.empty() ? "unknown error" : reason);
}

bool DataFileLoad::CutOrOversized() const {
    return status == Status::Loaded && recordSize != 0 &&
           (size % recordSize != 0 || size > fileSize);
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
    const platform::FileRead check = platform::CheckFileReadable(load.path, kMacroFileSize);
    if (check.ok()) {
        load.status = DataFileLoad::Status::Loaded;
        load.size = check.size;
    } else if (check.unreadable()) {
        load.status = DataFileLoad::Status::Unreadable;
        load.reason = check.reason;
    }
    return load;
}

bool SaveMacros(MacroSave which) {
    std::vector<uint8_t> image(kMacroFileSize, 0);
    const size_t used = size_t(std::count_if(MacroList.begin(), MacroList.end(),
                                             [](const auto& m) { return m->Id != 0; }));
    const bool keepEmpty = which == MacroSave::AlsoEmpty && used <= kMaxMacros;
    size_t slot = 0;
    for (const auto& macro : MacroList) {
        if (slot == kMaxMacros) break;
        if (macro->Id == 0 || (macro->Events[0].Key == 0 && !keepEmpty)) continue;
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
    if (path.empty()) return false;
    const BeforeSave before = CheckBeforeSave(path, &pFile->Id, sizeof pFile->Id, "Save curid");
    if (before != BeforeSave::Write) return before == BeforeSave::AlreadyHeld;
    return platform::WriteFileAtomic(path, &pFile->Id, sizeof pFile->Id);
}

}  // namespace velmar
