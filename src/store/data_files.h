#pragma once
// The data files in DataFolder: mac.dct (the macro list), pro.dct (the profile list) and
// curid.dct (the identity of the current profile). Each is a fixed-size image of raw records
// with no header; a slot whose identity is 0 is empty. Saves replace a file atomically, so a
// crash leaves the old file or the new one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmar {

constexpr size_t kMacroFileSize = 12200;  // 50 slots of 244 bytes
constexpr size_t kProfileSlots = 40;
constexpr size_t kProfileFileSize = 74240;  // 40 slots of 1856 bytes

// Replace the lists with the records of the files. A missing or unreadable file gives an empty
// list (and false); short files load what they hold, longer ones only their first slots.
bool LoadMacros();
bool LoadProfiles();
// Replace the lists with the records of a file's content (what Load* read), of any length.
void MacrosFromImage(std::span<const uint8_t> file);
void ProfilesFromImage(std::span<const uint8_t> file);
// Write the lists' used records into the files. False, with a log entry, when the file could
// not be written; the lists stay as they are and the old file is kept.
bool SaveMacros();
bool SaveProfiles();
// The stored identity of the current profile; missing bytes count as 0.
uint32_t LoadCurrentId();
// Stores pFile's identity; false when there is no current profile or it could not be written.
bool SaveCurrentId();

// Writes bytes to path through a temporary file beside it, flushed to disk and renamed over the
// target. On failure gives false with errno set, and the target is untouched. createFailed
// tells whether the temporary file could not be created (as opposed to written or renamed).
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     bool* createFailed = nullptr);
// Reads at most size bytes of path into out (which the caller has cleared). Gives the number
// of bytes read, or -1 with errno set when the file cannot be opened.
long ReadFileHead(const std::string& path, void* out, size_t size);

}  // namespace velmar
