// The two data-file loaders on any content: the first byte picks the file, the rest is its
// content. Every record loaded is then shown and converted as the program does with it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_quiet.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/keyboard_layout.h"
#include "store/data_files.h"

using namespace velmar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        fuzz::Quiet();  // the macro dump goes to the debugger output whatever the log level
        platform::SelectKeyboardLayout("builtin");
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    const bool profiles = data[0] & 1;
    std::span<const uint8_t> content(data + 1, size - 1);
    if (profiles) {
        ProfilesFromImage(content);
        // Some of the same bytes as macros, so assignments can find them.
        MacrosFromImage(content.subspan(content.size() / 2));
        for (const auto& p : ProfileList) {
            (void)FieldText(p->Name);
            for (const auto& mode : p->Key) {
                uint32_t matrix[kKeysPerMode];
                ConvertKeyMode(mode, matrix);
                for (const KeyAssignment& k : mode)
                    (void)AssignmentText(k);
            }
        }
    } else {
        MacrosFromImage(content);
        for (const auto& m : MacroList) {
            uint8_t buffer[kMacroBufferSize];
            int length = EncodeMacroBuffer(*m, buffer);
            if (length < 3 || length > kMacroBufferSize + 1) __builtin_trap();
            (void)FieldText(m->Name);
            DumpMacro(*m);
        }
        (void)AllocBufferId();
    }
    ResetProfileState();
    ResetMacroList();
    return 0;
}
