#pragma once
// The macro store: MacroRecord, the one list of macros that all profiles share, and the
// 128-byte device buffer a macro is sent to the mouse in. A MacroRecord is stored byte for byte
// in mac.dct and in profile files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/profile.h"

namespace velmar {

constexpr uint32_t kMacroMagic = 0xFAFB8890;
constexpr int kMacroEvents = 60;
constexpr int kMacroBufferSize = 128;
constexpr int kMacroBufferSlots = 8;  // device buffers the mouse has room for
constexpr int kMaxMacros = 50;
// The longest pause one event can carry to the mouse: its encoding keeps whole hundreds of
// milliseconds in eight bits and the tens beside them.
constexpr int kMaxEventDelayMs = 25590;

// One key event: bit 0 of the first two bytes is 1 for a press, bits 1 to 15 the pause after
// it in units of 10 ms; the third byte is the key (a HID usage or 0xF0..0xF3), 0 ends the list.
struct MacroEvent {
    uint8_t Info[2];
    uint8_t Key;

    uint16_t InfoWord() const { return uint16_t(Info[0] | Info[1] << 8); }
    bool Pressed() const { return (Info[0] & 1) != 0; }
    uint16_t Delay() const { return uint16_t(InfoWord() >> 1); }
    void Set(bool pressed, uint16_t delay, uint8_t key) {
        uint16_t w = uint16_t((delay << 1) | (pressed ? 1 : 0));
        Info[0] = uint8_t(w);
        Info[1] = uint8_t(w >> 8);
        Key = key;
    }
};
static_assert(sizeof(MacroEvent) == 3);

struct MacroRecord {
    uint32_t Magic;
    uint32_t Id;  // 0 marks an empty record
    int32_t bAutoDelay;
    int32_t Mode;  // repeat mode 0, 1 or 2
    char16_t Name[kNameChars];
    int32_t BufferID;  // 1 to 8 while a write to the mouse is under way, else 0
    uint16_t LoopCount;
    MacroEvent Events[kMacroEvents];
    uint16_t reserved;
};
static_assert(sizeof(MacroRecord) == 244);
static_assert(offsetof(MacroRecord, Magic) == 0);
static_assert(offsetof(MacroRecord, Id) == 4);
static_assert(offsetof(MacroRecord, bAutoDelay) == 8);
static_assert(offsetof(MacroRecord, Mode) == 12);
static_assert(offsetof(MacroRecord, Name) == 16);
static_assert(offsetof(MacroRecord, BufferID) == 56);
static_assert(offsetof(MacroRecord, LoopCount) == 60);
static_assert(offsetof(MacroRecord, Events) == 62);
static_assert(offsetof(MacroRecord, reserved) == 242);
static_assert(std::is_trivially_copyable_v<MacroRecord>);

// The macros, in order; the list owns its records.
using MacroListType = std::vector<std::unique_ptr<MacroRecord>>;
extern MacroListType MacroList;

// Fills out as a new macro named by the first 19 characters of name, with an identity no macro
// of the list holds. False when either is missing.
bool NewMacro(const char16_t* name, MacroRecord* out);
bool AddMacroCopy(const MacroRecord* record);
void RemoveMacro(uint32_t id);
MacroRecord* FindMacro(uint32_t id);
MacroRecord* FindMacro(const MacroListType& list, uint32_t id);
// The smallest buffer number 1..8 no macro of the list holds, or -1.
int AllocBufferId();
int AllocBufferId(const MacroListType& list);
// A copy of every record of the list (what an apply works on while the list is edited).
MacroListType CopyMacroList(const MacroListType& list);
// Writes the 128-byte device buffer; gives the number of bytes used plus one.
int EncodeMacroBuffer(const MacroRecord& macro, uint8_t out[kMacroBufferSize]);
void DumpMacro(const MacroRecord& macro);

// The number of events before the first with key 0, at most 60.
int MacroEventCount(const MacroRecord& macro);

// Clears the macro list (tests).
void ResetMacroList();

}  // namespace velmar
