#pragma once
// Profile files: one profile and the macros its buttons use, to move a profile to another
// computer or keep it aside. A file is exactly 3808 bytes with no header: the 1856-byte
// ProfileData, then eight 244-byte MacroRecord slots, empty slots all zero.
//
// The caller chooses the path (the window through its file dialogs, velmarctl from its command
// line) and shows the message the result names; nothing here opens a window.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"

namespace velmar {

constexpr size_t kExportedMacroSlots = 8;
constexpr size_t kExportedProfileSize =
    sizeof(ProfileData) + kExportedMacroSlots * sizeof(MacroRecord);
static_assert(kExportedProfileSize == 3808);

// What the save and open dialogs offer: the filter (a name with its pattern in parentheses),
// the name the dialog starts with, and the extension given to a name typed without one.
constexpr std::u16string_view kProfileFileFilter = u"cjg(*.cjg)";
constexpr std::u16string_view kProfileFileInitialName = u"*.cjg";
constexpr std::u16string_view kProfileFileExtension = u"cjg";  // without the dot
// The title the messages of profile files are shown with.
constexpr std::u16string_view kProfileFileMessageTitle = u"Tips";

// The path a save dialog makes of a typed name: the extension is added when the last element of
// the path has none. For opening, the same, unless something by the typed name itself exists
// (a link to nothing too).
std::string ProfileFilePathForSave(const std::string& typed);
std::string ProfileFilePathForOpen(const std::string& typed);

// The message a result asks the caller to show.
enum class ProfileFileMessage {
    None,             // nothing to show
    CreateFailed,     // export: the file could not be created or written
    OpenFailed,       // import: the file could not be opened
    ReadFailed,       // import: nothing could be read from it
    NotAProfile,      // import: shorter than a profile, wrong signature, or identity 0
    MacrosLeftOut,    // export: the file was written, but some macros found no slot
    NoRoomForMacros,  // import: the macro list has no room to keep the file's macros
    BadSettings,      // import: settings the mouse has no code for (listed in problems)
};

struct ProfileFileResult {
    bool done = false;  // the file was written, or the profile imported
    ProfileFileMessage message = ProfileFileMessage::None;
    int error = 0;  // the system error code of a failed open, read or write
    // Why the file could not be opened or read, for people ("No such file or directory", "it is
    // a directory"); the message names it beside its text.
    std::string reason;
    // BadSettings: one text per bad field or button of the file's profile.
    std::vector<std::string> problems;

    // Export: how many macro slots were filled, and the names of the macros that found none
    // (their identity in hexadecimal when they have no name).
    size_t macroSlots = 0;
    std::vector<std::u16string> leftOutMacros;

    // Import: the identities of the macros added to the macro list, and how many assignments
    // were served by a macro already in it. A macro without events is neither: it is never
    // stored, and its buttons get their default functions.
    std::vector<uint32_t> addedMacros;
    size_t foundMacros = 0;

    // The macro list changed: a macro page showing it reloads its list.
    bool MacroListChanged() const { return !addedMacros.empty(); }
    // The text of the message, empty for None.
    std::u16string MessageText() const;
};

// The 3808 bytes of a profile file for a profile and the macros of a list. Macro slots are
// filled in the order of the assignments (key mode 1 buttons 1 to 10, then modes 2 and 3), one
// slot per assignment whose macro is in the list. When more assignments than slots name macros,
// a macro gets one slot however many assignments name it, and the macros beyond the eighth are
// left out and named in leftOut. slotsUsed gets the number of slots filled.
std::vector<uint8_t> ProfileFileImage(const ProfileData& profile, const MacroListType& macros,
                                      std::vector<std::u16string>* leftOut = nullptr,
                                      size_t* slotsUsed = nullptr);

// Writes the profile file to path. An existing file is replaced only by a whole new one (written
// beside it, then renamed over it); a read-only file, or something other than a file, is not
// replaced. Failure gives CreateFailed.
ProfileFileResult ExportProfile(const ProfileData& profile, const MacroListType& macros,
                                const std::string& path);
// The same for the current profile (pFile) and MacroList; does nothing without a current profile.
ProfileFileResult ExportCurrentProfile(const std::string& path);
// Writes other bytes of a profile (its readable form) to path by the same rules. Failure gives
// CreateFailed.
ProfileFileResult WriteProfileFile(const std::string& path, std::span<const uint8_t> bytes);

// Imports a profile file into target: every macro a button of the file's profile names is
// either found in macros (same identity, same loop count and events, same name without regard to
// case) or added to it under a fresh identity that the button then names. The file carries a
// macro once for each button that names it: slots that hold the same macro (the same identity
// and the same bytes) are added once, and every one of those buttons names it. The file's profile
// replaces target except for target's identity; a button naming a macro of the file that has no
// events gets its default function instead (such a macro is never stored). Before anything is
// used, the profile passes ProfileProblems (sensor, DPI stages, lighting, functions): a file that
// fails it is refused with BadSettings naming every problem. Key mode and matrix positions come
// in as stored, as in a record of pro.dct: every use of them as an index bounds it there. On
// any failure target and macros are unchanged; that includes an import whose added macros would
// not all be among the first kMaxMacros macros with events, the ones mac.dct keeps (the rest
// would be lost at the next start, and their buttons with them).
// A file shorter than the profile record is not a profile (NotAProfile); macro slots past its
// end count as empty. A longer file is read only as far as 3808 bytes. A file that cannot be
// opened or read gives OpenFailed or ReadFailed with the reason.
ProfileFileResult ImportProfile(const std::string& path, ProfileData& target,
                                MacroListType& macros);
// The same into the current profile (pFile) and MacroList; does nothing without a current
// profile.
ProfileFileResult ImportIntoCurrentProfile(const std::string& path);
// The import of a file's bytes, as read.
ProfileFileResult ImportProfileImage(std::span<const uint8_t> file, ProfileData& target,
                                     MacroListType& macros);

}  // namespace velmar
