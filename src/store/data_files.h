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

// How a data file was found when it was loaded. A file that is there but cannot be read (no
// permission, a directory, a FIFO, a link to nothing, a read error) is never taken for one that
// is missing: the caller tells the user, and the saves refuse to replace it.
struct DataFileLoad {
    enum class Status { Loaded, Missing, Unreadable };
    Status status = Status::Missing;
    std::string path;
    std::string reason;     // Unreadable: why, for people
    uint64_t size = 0;      // Loaded: the bytes the file holds
    size_t recordSize = 0;  // the size of one record of the file
    size_t fileSize = 0;    // the size the program writes

    explicit operator bool() const { return status == Status::Loaded; }
    bool Unreadable() const { return status == Status::Unreadable; }
    // "cannot read PATH: REASON"
    std::string Message() const;
    // A loaded file whose size is not a whole number of records (its last record is cut), or
    // that is longer than the program's file (the rest is not read).
    bool CutOrOversized() const;
};

// Replace the lists with the records of the files. A missing or unreadable file gives an empty
// list (and false); short files load what they hold, longer ones only their first slots.
DataFileLoad LoadMacros();
DataFileLoad LoadProfiles();
// How mac.dct stands, without loading it: Loaded when the part LoadMacros reads can be read
// (nothing beyond it is read, however long the file), else Missing, or Unreadable with the
// reason. The macro list is left alone.
DataFileLoad CheckMacroFile();
// Replace the lists with the records of a file's content (what Load* read), of any length.
void MacrosFromImage(std::span<const uint8_t> file);
void ProfilesFromImage(std::span<const uint8_t> file);
// Which macros SaveMacros keeps: the program's own saves store the macros that have events; the
// command-line tool, which makes a macro and gives it its events in separate runs, also keeps
// the macros without events, as long as that leaves a slot for every macro with events.
enum class MacroSave { WithEvents, AlsoEmpty };
// Write the lists' used records into the files. False, with a log entry, when the file could
// not be written; the lists stay as they are and the old file is kept. A file that is there
// but cannot be read is never replaced: it may hold the user's work. A file that already holds
// exactly the bytes to be saved is left untouched, and the save counts as done.
bool SaveMacros(MacroSave which = MacroSave::WithEvents);
bool SaveProfiles();
// The stored identity of the current profile; missing bytes count as 0, and so does a file that
// cannot be read (the second form tells which it was).
uint32_t LoadCurrentId();
DataFileLoad LoadCurrentId(uint32_t* id);
// Stores pFile's identity (left untouched when the file holds it already); false when there is
// no current profile or it could not be written.
bool SaveCurrentId();

}  // namespace velmar
