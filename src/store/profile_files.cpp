#include "store/profile_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/key_codes.h"
#include "model/profile_check.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/log.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "text/text_table.h"

namespace velmar {

namespace {
constexpr size_t kMacroSlotsOffset = sizeof(ProfileData);
// A macro from a file serves for one in the list when these bytes (loop count and events) match.
constexpr size_t kMacroCompareOffset = offsetof(MacroRecord, LoopCount);
constexpr size_t kMacroCompareSize = offsetof(MacroRecord, reserved) - kMacroCompareOffset;
static_assert(kMacroCompareSize == 182);

// Calls f(assignment, button index) for every macro assignment in file order: key mode 1
// buttons 1 to 10, then modes 2 and 3.
template <typename Profile, typename F>
void ForEachMacroAssignment(Profile& profile, F f) {
    for (auto& mode : profile.Key)
        for (int k = 0; k < kKeysPerMode; ++k)
            if (FunCategory(mode[k].dwFunID) == kCatMacro) f(mode[k], k);
}

std::u16string MacroLabel(const MacroRecord& macro) {
    std::u16string name = FieldText(macro.Name);
    if (!name.empty()) return name;
    char id[16];
    std::snprintf(id, sizeof id, "0x%06x", macro.Id);
    return platform::ToUtf16(id);
}

// The names compare over their first 20 characters, up to the terminating zero, with ASCII
// letters folded.
bool SameName(const char16_t (&a)[kNameChars], const char16_t (&b)[kNameChars]) {
    for (int i = 0; i < kNameChars; ++i) {
        const char16_t ca = platform::FoldAscii(a[i]);
        if (ca != platform::FoldAscii(b[i])) return false;
        if (ca == 0) return true;
    }
    return true;
}

bool SameMacro(const MacroRecord& stored, const MacroRecord& fromFile) {
    const auto* s = reinterpret_cast<const uint8_t*>(&stored);
    const auto* f = reinterpret_cast<const uint8_t*>(&fromFile);
    return std::memcmp(s + kMacroCompareOffset, f + kMacroCompareOffset, kMacroCompareSize) == 0 &&
           SameName(stored.Name, fromFile.Name);
}

bool HasExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot + 1 < name.size();
}

std::string WithExtension(const std::string& path) {
    if (path.empty() || path.back() == '/' || HasExtension(path)) return path;
    std::string out = path;
    if (out.back() != '.') out += '.';
    return out + platform::ToUtf8(kProfileFileExtension);
}

ProfileFileResult Failure(ProfileFileMessage message, int error, std::string reason = {}) {
    ProfileFileResult result;
    result.message = message;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

// The program's own message with the reason beside it, when there is one.
std::u16string WithReason(std::u16string_view text, std::u16string_view before,
                          const std::string& reason, std::u16string_view after = {}) {
    std::u16string out(text);
    if (!reason.empty())
        out += std::u16string(before) + platform::ToUtf16(reason) + std::u16string(after);
    return out;
}

// The path the export writes to: a link is followed, so that it keeps pointing at the file.
std::string ExportTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// An existing target is replaced only when it is a file that may be written: a read-only file
// keeps its content, and a directory, device or pipe is never swapped for a file. Gives 0 or
// the error that refuses it.
int ReplaceRefusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;  // nothing there yet
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return EACCES;
    return 0;
}

struct FileBytes {
    ProfileFileMessage failure = ProfileFileMessage::None;
    int error = 0;
    std::string reason;
    std::vector<uint8_t> bytes;
};

// Reads the first 3808 bytes of a file through the file opener: a pipe or device is never
// opened, and a directory is no file.
FileBytes ReadProfileFile(const std::string& path) {
    FileBytes out;
    const platform::FileRead read = platform::ReadFileHead(path, kExportedProfileSize);
    // A read error part-way leaves a file of unknown content: nothing of it is used.
    if (read.readFailed || (read.ok() && read.bytes.empty())) {
        out.failure = ProfileFileMessage::ReadFailed;
        out.error = read.error;
        out.reason = read.ok() ? "the file is empty" : read.reason;
        return out;
    }
    if (!read.ok()) {
        out.failure = ProfileFileMessage::OpenFailed;
        out.error = read.error;
        out.reason = read.reason.empty() ? "unknown error" : read.reason;
        return out;
    }
    out.bytes.assign(read.bytes.begin(), read.bytes.end());
    return out;
}

// Whether the macros an import appends to the list would all be kept by mac.dct, which holds
// the first kMaxMacros macros that have events (an empty macro is never stored, imported or not).
bool AddedMacrosKept(const MacroListType& macros, const std::vector<MacroRecord>& adding) {
    auto stored = [](const MacroRecord& m) { return m.Id != 0 && m.Events[0].Key != 0; };
    size_t kept = 0;
    for (const auto& macro : macros)
        if (stored(*macro)) ++kept;
    for (const MacroRecord& macro : adding)
        if (stored(macro) && ++kept > size_t(kMaxMacros)) return false;
    return true;
}

// A fresh macro identity: not 0 and not one that the list, the file's slots, the macros about to
// be added or any button of the file's profile already uses.
uint32_t FreshMacroId(const MacroListType& macros, const MacroRecord (&slots)[kExportedMacroSlots],
                      const std::vector<MacroRecord>& adding, const ProfileData& profile) {
    auto taken = [&](uint32_t id) {
        if (id == 0 || FindMacro(macros, id)) return true;
        for (const MacroRecord& slot : slots)
            if (slot.Id == id) return true;
        for (const MacroRecord& macro : adding)
            if (macro.Id == id) return true;
        bool named = false;
        ForEachMacroAssignment(
            profile, [&](const KeyAssignment& a, int) { named = named || a.dwMacroID == id; });
        return named;
    };
    uint32_t id;
    do {
        id = NewTimeId();
    } while (taken(id));
    return id;
}
}  // namespace

std::string ProfileFilePathForSave(const std::string& typed) {
    return WithExtension(typed);
}

std::string ProfileFilePathForOpen(const std::string& typed) {
    // Anything by the typed name, a link to nothing included, is what the user meant: opening
    // it then says why it cannot be read, rather than that another name is missing.
    struct stat st {};
    if (typed.empty() || ::lstat(typed.c_str(), &st) == 0) return typed;
    return WithExtension(typed);
}

std::u16string ProfileFileResult::MessageText() const {
    switch (message) {
        case ProfileFileMessage::None:
            return {};
        case ProfileFileMessage::CreateFailed:
            return u"Create profile failed.";
        case ProfileFileMessage::OpenFailed:
            return WithReason(u"Open macro file failed", u": ", reason);
        case ProfileFileMessage::ReadFailed:
            return WithReason(u"Open profile failed.", u" (", reason, u")");
        case ProfileFileMessage::NotAProfile:
            return u"This is not a valid profile";
        case ProfileFileMessage::NoRoomForMacros:
            return TextTable.tc_import_no_room;
        case ProfileFileMessage::BadSettings:
            return FormatText(TextTable.tc_profile_problems,
                              {platform::ToUtf16(JoinProblems(problems))});
        case ProfileFileMessage::MacrosLeftOut: {
            std::u16string names;
            for (size_t i = 0; i < leftOutMacros.size(); ++i) {
                if (i) names += u", ";
                names += leftOutMacros[i];
            }
            return FormatText(TextTable.tc_export_left_out, {names});
        }
    }
    return {};
}

std::vector<uint8_t> ProfileFileImage(const ProfileData& profile, const MacroListType& macros,
                                      std::vector<std::u16string>* leftOut, size_t* slotsUsed) {
    std::vector<uint8_t> image(kExportedProfileSize, 0);
    std::memcpy(image.data(), &profile, sizeof profile);

    // The macros the assignments name, in assignment order; an assignment whose macro is not in
    // the list takes no slot (a record with identity 0 is an empty one).
    std::vector<const MacroRecord*> named;
    ForEachMacroAssignment(profile, [&](const KeyAssignment& a, int) {
        const MacroRecord* macro = a.dwMacroID ? FindMacro(macros, a.dwMacroID) : nullptr;
        if (macro) named.push_back(macro);
    });
    // With more of them than slots, a macro named twice would push another one out: each macro
    // then takes one slot, and the import finds it for every button that names it.
    if (named.size() > kExportedMacroSlots) {
        std::vector<const MacroRecord*> once;
        for (const MacroRecord* macro : named)
            if (std::find(once.begin(), once.end(), macro) == once.end()) once.push_back(macro);
        named = std::move(once);
    }
    for (size_t i = 0; i < named.size(); ++i) {
        if (i < kExportedMacroSlots)
            std::memcpy(image.data() + kMacroSlotsOffset + i * sizeof(MacroRecord), named[i],
                        sizeof(MacroRecord));
        else if (leftOut)
            leftOut->push_back(MacroLabel(*named[i]));
    }
    if (slotsUsed) *slotsUsed = std::min(named.size(), kExportedMacroSlots);
    return image;
}

ProfileFileResult WriteProfileFile(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string target = ExportTarget(path);
    int error = target.empty() ? ENOENT : ReplaceRefusal(target);
    if (error == 0 && !platform::WriteFileAtomic(target, bytes.data(), bytes.size())) error = errno;
    if (error) {
        Log("Create profile file err=%d", error);
        return Failure(ProfileFileMessage::CreateFailed, error);
    }
    ProfileFileResult result;
    result.done = true;
    return result;
}

ProfileFileResult ExportProfile(const ProfileData& profile, const MacroListType& macros,
                                const std::string& path) {
    std::vector<std::u16string> leftOut;
    size_t slots = 0;
    const std::vector<uint8_t> image = ProfileFileImage(profile, macros, &leftOut, &slots);
    ProfileFileResult result = WriteProfileFile(path, image);
    if (!result.done) return result;
    result.leftOutMacros = std::move(leftOut);
    result.macroSlots = slots;
    if (!result.leftOutMacros.empty()) result.message = ProfileFileMessage::MacrosLeftOut;
    return result;
}

ProfileFileResult ExportCurrentProfile(const std::string& path) {
    if (!pFile) return {};
    return ExportProfile(*pFile, MacroList, path);
}

ProfileFileResult ImportProfileImage(std::span<const uint8_t> file, ProfileData& target,
                                     MacroListType& macros) {
    // A cut profile would come in with zeros for what it lacks: buttons off, no rate, no DPI.
    if (file.size() < sizeof(ProfileData)) return Failure(ProfileFileMessage::NotAProfile, 0);
    uint8_t image[kExportedProfileSize] = {};
    std::memcpy(image, file.data(), std::min(file.size(), sizeof image));
    ProfileData incoming;
    std::memcpy(&incoming, image, sizeof incoming);
    if (incoming.Magic != kProfileMagic || incoming.Id == 0)
        return Failure(ProfileFileMessage::NotAProfile, 0);
    if (std::vector<std::string> problems = ProfileProblems(incoming); !problems.empty()) {
        ProfileFileResult refused = Failure(ProfileFileMessage::BadSettings, 0);
        refused.problems = std::move(problems);
        return refused;
    }
    MacroRecord slots[kExportedMacroSlots];
    std::memcpy(slots, image + kMacroSlotsOffset, sizeof slots);

    ProfileFileResult result;
    std::vector<MacroRecord> adding;
    // Identities this import gave a slot's macro, by the identity the file knows it by: a button
    // that names the macro after its slot was renamed finds it here.
    std::vector<std::pair<uint32_t, uint32_t>> renamed;
    // The slots added so far as the file holds them, with the identity each was added under. The
    // file carries a macro once for every assignment that names it: a slot that holds the same
    // bytes as one already added is that macro again, and is not added twice.
    std::vector<std::pair<MacroRecord, uint32_t>> addedFrom;
    ForEachMacroAssignment(incoming, [&](KeyAssignment& a, int key) {
        if (a.dwMacroID == 0) return;  // names no macro: an empty slot is not one
        MacroRecord* slot = nullptr;
        for (MacroRecord& s : slots)
            if (s.Id == a.dwMacroID) {
                slot = &s;
                break;
            }
        if (!slot) {
            for (const auto& [from, to] : renamed)
                if (from == a.dwMacroID) {
                    a.dwMacroID = to;
                    return;
                }
        }
        // A macro without events (the file's, or the list's one that a button names without the
        // file carrying it) is never stored: the button gets its default function, as the button
        // page gives one whose macro is gone.
        const MacroRecord* stored = slot ? nullptr : FindMacro(macros, a.dwMacroID);
        if ((slot && MacroEventCount(*slot) == 0) || (stored && MacroEventCount(*stored) == 0)) {
            a = DefaultKeyTable[key];
            return;
        }
        if (!slot) return;  // a macro the file lacks: the button keeps naming it
        const MacroRecord* existing = FindMacro(macros, slot->Id);
        if (existing && SameMacro(*existing, *slot)) {
            ++result.foundMacros;
            return;
        }
        for (const auto& [original, id] : addedFrom)
            if (std::memcmp(&original, slot, sizeof original) == 0) {
                slot->Id = id;
                a.dwMacroID = id;
                return;
            }
        const uint32_t fresh = FreshMacroId(macros, slots, adding, incoming);
        addedFrom.emplace_back(*slot, fresh);
        renamed.emplace_back(slot->Id, fresh);
        slot->Id = fresh;
        adding.push_back(*slot);
        a.dwMacroID = fresh;
    });

    if (!AddedMacrosKept(macros, adding)) return Failure(ProfileFileMessage::NoRoomForMacros, 0);
    for (const MacroRecord& macro : adding) {
        macros.push_back(std::make_unique<MacroRecord>(macro));
        result.addedMacros.push_back(macro.Id);
    }
    const uint32_t keepId = target.Id;
    target = incoming;
    target.Id = keepId;
    result.done = true;
    return result;
}

ProfileFileResult ImportProfile(const std::string& path, ProfileData& target,
                                MacroListType& macros) {
    const FileBytes file = ReadProfileFile(path);
    if (file.failure != ProfileFileMessage::None) {
        Log(file.failure == ProfileFileMessage::OpenFailed ? "Open profile file err=%d"
                                                           : "Read profile file err=%d",
            file.error);
        return Failure(file.failure, file.error, file.reason);
    }
    return ImportProfileImage(file.bytes, target, macros);
}

ProfileFileResult ImportIntoCurrentProfile(const std::string& path) {
    if (!pFile) return {};
    return ImportProfile(path, *pFile, MacroList);
}

}  // namespace velmar
