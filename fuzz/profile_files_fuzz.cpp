// Profile files on any content: the first 3808 bytes are the file, the bytes after them the
// records of the macro list it is imported against. What came in is used as the program uses
// the current profile and its macros, then exported again; importing that file must find every
// one of its macros and change nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/keyboard_layout.h"
#include "platform/message_box.h"
#include "store/profile_files.h"

using namespace velmar;

namespace {
constexpr uint32_t kTargetId = 0x00ABCDEF;
constexpr size_t kMaxListMacros = 50;

MacroListType ListFrom(std::span<const uint8_t> bytes) {
    MacroListType list;
    for (size_t at = 0; at + sizeof(MacroRecord) <= bytes.size() && list.size() < kMaxListMacros;
         at += sizeof(MacroRecord)) {
        auto macro = std::make_unique<MacroRecord>();
        std::memcpy(macro.get(), bytes.data() + at, sizeof(MacroRecord));
        list.push_back(std::move(macro));
    }
    return list;
}

bool SameBytes(const ProfileData& a, const ProfileData& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fresh identities wait 10 ms each on the system clock.
    static platform::FakeClock clock;
    static const bool once = [] {
        platform::SetClock(&clock);
        platform::SetMessageBoxHandler(
            [](const std::u16string&, const std::u16string&, platform::MessageIcon) {});
        platform::SelectKeyboardLayout("builtin");
        return true;
    }();
    (void)once;

    const std::span<const uint8_t> input(data, size);
    const std::span<const uint8_t> file = input.first(std::min(size, kExportedProfileSize));
    // The program's own list, so that the assignments' texts find the macros.
    MacroListType& macros = MacroList;
    macros = ListFrom(size > kExportedProfileSize ? input.subspan(kExportedProfileSize)
                                                  : std::span<const uint8_t>());
    const size_t listBefore = macros.size();

    ProfileData target{};
    target.Magic = kProfileMagic;
    target.Id = kTargetId;
    const ProfileFileResult result = ImportProfileImage(file, target, macros);
    (void)result.MessageText();
    if (!result.done) {
        if (macros.size() != listBefore || target.Id != kTargetId) __builtin_trap();
        ResetMacroList();
        return 0;
    }
    if (target.Id != kTargetId) __builtin_trap();
    if (macros.size() != listBefore + result.addedMacros.size()) __builtin_trap();
    // A fresh identity names exactly one macro of the list.
    for (uint32_t id : result.addedMacros) {
        size_t holders = 0;
        for (const auto& m : macros)
            holders += m->Id == id;
        if (id == 0 || holders != 1) __builtin_trap();
    }

    (void)FieldText(target.Name);
    for (const auto& mode : target.Key) {
        uint32_t matrix[kKeysPerMode];
        ConvertKeyMode(mode, matrix);
        for (const KeyAssignment& k : mode)
            (void)AssignmentText(k);
    }
    for (size_t i = listBefore; i < macros.size(); ++i) {
        uint8_t buffer[kMacroBufferSize];
        const int length = EncodeMacroBuffer(*macros[i], buffer);
        if (length < 3 || length > kMacroBufferSize + 1) __builtin_trap();
        (void)FieldText(macros[i]->Name);
    }

    std::vector<std::u16string> leftOut;
    const std::vector<uint8_t> exported = ProfileFileImage(target, macros, &leftOut);
    if (exported.size() != kExportedProfileSize) __builtin_trap();
    ProfileData again = target;
    const size_t listExported = macros.size();
    const ProfileFileResult second = ImportProfileImage(exported, again, macros);
    if (!second.done || second.MacroListChanged() || macros.size() != listExported ||
        !SameBytes(again, target))
        __builtin_trap();
    ResetMacroList();
    return 0;
}
