/*
 * Maps button assignments (a function identity plus key, fire or macro settings) to the 32-bit
 * device key codes the mouse takes, and to the texts the window shows. keyinfo_to_hardware_code
 * picks the code by the identity's high byte, from the fixed function table, the media table, the
 * key-pair table (virtual-key code to HID usage) or the macro list. ConvertKeyMode runs it over
 * one key mode and stamps each matrix position into the low four bits. AssignmentText builds the
 * shown label from the same tables, AssignmentDetail strips the function's name back off that
 * text, and KeyName and ComboText name the keys inside those labels.
 */
#include "model/key_codes.h"

#include <array>
#include <cstdio>

#include "abi/utf16_writer.h"
#include "model/macro.h"
#include "platform/keyboard_layout.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/utf.h"
#include "text/text_table.h"

namespace velmar {

namespace {
using TextField = std::u16string TextTableData::*;

struct FunctionEntry {
    uint32_t dwFunID;
    TextField label;
    uint32_t code;  // kNoDeviceCode: none
};

// One row per function with a fixed identity. FindFunction needs the whole identity to match,
// while AssignmentText matches only the low 24 bits, so rows sharing a low part (0x01000017 and
// 0x08000017) share their label. A row with kNoDeviceCode either takes its code from the
// assignment's own fields or has none, which ConvertKeyMode reports.
constexpr FunctionEntry kFunctions[] = {
    {0x01000011, &TextTableData::tc_click, 0x0000F010},
    {0x01000013, &TextTableData::tc_menu, 0x0000F110},
    {0x01000012, &TextTableData::tc_middle, 0x0000F210},
    {0x01000015, &TextTableData::tc_back, 0x0000F310},
    {0x01000014, &TextTableData::tc_forward, 0x0000F410},
    {0x01000016, &TextTableData::tc_ms_str1, kNoDeviceCode},
    {0x01000017, &TextTableData::tc_three, 0x00000130},
    {0x020000A0, &TextTableData::tc_singlekey, kNoDeviceCode},  // coded from stCombo
    {0x020000A1, &TextTableData::tc_combokey, kNoDeviceCode},   // coded from stCombo
    {0x05000000, &TextTableData::tc_msg25, kNoDeviceCode},      // coded from the macro
    {0x08000017, &TextTableData::tc_three, 0x00000130},
    {0x080000A2, &TextTableData::tc_key_off, 0x00000150},
    {0x080000A3, &TextTableData::tc_shift, kNoDeviceCode},
    {0x080000A4, &TextTableData::tc_fire, kNoDeviceCode},  // coded from stFire
    {0x080000A6, &TextTableData::tc_snipe, 0x00008140},
    {0x080000A7, &TextTableData::tc_rgb, 0x00000250},
    {0x080000A8, &TextTableData::tc_dpiadd, 0x00002040},
    {0x080000A9, &TextTableData::tc_dpisub, 0x00004040},
    {0x080000AA, &TextTableData::tc_dpiloop, 0x00000040},
    {0x080000AB, &TextTableData::tc_msg31, 0x00000650},
};

struct MediaEntry {
    uint32_t code;
    TextField label;
    uint16_t consumerUsage;  // HID consumer page
    // The key's code is the single bit 1 << maskBit placed above the low byte, plus 0x70: mute,
    // bit 4, gives 0x1070.
    int maskBit;
};

// Found by the low 24 bits of the identity alone, so the media category and the application
// category share this table.
constexpr MediaEntry kMedia[] = {
    {0x21, &TextTableData::tc_kbmedia_msel, 0x183, 8},
    {0x22, &TextTableData::tc_PL, 0xCD, 3},
    {0x23, &TextTableData::tc_stop, 0xB7, 2},
    {0x24, &TextTableData::tc_pre_media, 0xB6, 1},
    {0x25, &TextTableData::tc_next_media, 0xB5, 0},
    {0x26, &TextTableData::tc_vol_up, 0xE9, 6},
    {0x27, &TextTableData::tc_vol_dw, 0xEA, 7},
    {0x28, &TextTableData::tc_mute, 0xE2, 4},
    {0x30, &TextTableData::tc_kbmedia_mail, 0x18A, 12},
    {0x31, &TextTableData::tc_kbmedia_cal, 0x192, 13},
    {0x32, &TextTableData::tc_kbmedia_explore, 0x194, 9},
    {0x33, &TextTableData::tc_kbmedia_search, 0x221, 16},
    {0x34, &TextTableData::tc_kbmedia_main, 0x223, 17},
    {0x35, &TextTableData::tc_back, 0x224, 18},
    {0x36, &TextTableData::tc_forward, 0x225, 19},
    {0x37, &TextTableData::tc_kbmedia_stop, 0x226, 20},
    {0x38, &TextTableData::tc_kbmedia_stop, 0x227, 21},
    {0x39, &TextTableData::tc_kbmedia_stop, 0x22A, 22},
};

struct KeyPair {
    uint8_t hid;
    uint8_t vk;
};

// HID keyboard-page usages and virtual-key codes, one pair per key. Enter comes before keypad
// Enter, so the virtual-key code 0x0D converts to 0x28.
constexpr KeyPair kKeyPairs[] = {
    // A to Z
    {0x04, 0x41},
    {0x05, 0x42},
    {0x06, 0x43},
    {0x07, 0x44},
    {0x08, 0x45},
    {0x09, 0x46},
    {0x0A, 0x47},
    {0x0B, 0x48},
    {0x0C, 0x49},
    {0x0D, 0x4A},
    {0x0E, 0x4B},
    {0x0F, 0x4C},
    {0x10, 0x4D},
    {0x11, 0x4E},
    {0x12, 0x4F},
    {0x13, 0x50},
    {0x14, 0x51},
    {0x15, 0x52},
    {0x16, 0x53},
    {0x17, 0x54},
    {0x18, 0x55},
    {0x19, 0x56},
    {0x1A, 0x57},
    {0x1B, 0x58},
    {0x1C, 0x59},
    {0x1D, 0x5A},
    // 1 to 9, 0
    {0x1E, 0x31},
    {0x1F, 0x32},
    {0x20, 0x33},
    {0x21, 0x34},
    {0x22, 0x35},
    {0x23, 0x36},
    {0x24, 0x37},
    {0x25, 0x38},
    {0x26, 0x39},
    {0x27, 0x30},
    // Enter, Escape, Backspace, Tab, Space
    {0x28, 0x0D},
    {0x29, 0x1B},
    {0x2A, 0x08},
    {0x2B, 0x09},
    {0x2C, 0x20},
    // - = [ ] \ ; ' ` , . /
    {0x2D, 0xBD},
    {0x2E, 0xBB},
    {0x2F, 0xDB},
    {0x30, 0xDD},
    {0x31, 0xDC},
    {0x33, 0xBA},
    {0x34, 0xDE},
    {0x35, 0xC0},
    {0x36, 0xBC},
    {0x37, 0xBE},
    {0x38, 0xBF},
    // Caps Lock
    {0x39, 0x14},
    // F1 to F12
    {0x3A, 0x70},
    {0x3B, 0x71},
    {0x3C, 0x72},
    {0x3D, 0x73},
    {0x3E, 0x74},
    {0x3F, 0x75},
    {0x40, 0x76},
    {0x41, 0x77},
    {0x42, 0x78},
    {0x43, 0x79},
    {0x44, 0x7A},
    {0x45, 0x7B},
    // Print Screen, Scroll Lock, Pause
    {0x46, 0x2C},
    {0x47, 0x91},
    {0x48, 0x13},
    // Insert, Home, Page Up, Delete, End, Page Down
    {0x49, 0x2D},
    {0x4A, 0x24},
    {0x4B, 0x21},
    {0x4C, 0x2E},
    {0x4D, 0x23},
    {0x4E, 0x22},
    // Right, Left, Down, Up
    {0x4F, 0x27},
    {0x50, 0x25},
    {0x51, 0x28},
    {0x52, 0x26},
    // Num Lock, keypad / * - +
    {0x53, 0x90},
    {0x54, 0x6F},
    {0x55, 0x6A},
    {0x56, 0x6D},
    {0x57, 0x6B},
    // keypad Enter
    {0x58, 0x0D},
    // keypad 1 to 9, 0, .
    {0x59, 0x61},
    {0x5A, 0x62},
    {0x5B, 0x63},
    {0x5C, 0x64},
    {0x5D, 0x65},
    {0x5E, 0x66},
    {0x5F, 0x67},
    {0x60, 0x68},
    {0x61, 0x69},
    {0x62, 0x60},
    {0x63, 0x6E},
    // Application
    {0x65, 0x5D},
    // left Ctrl, Shift, Alt, Windows; right Ctrl, Shift, Alt, Windows
    {0xE0, 0xA2},
    {0xE1, 0xA0},
    {0xE2, 0xA4},
    {0xE3, 0x5B},
    {0xE4, 0xA3},
    {0xE5, 0xA1},
    {0xE6, 0xA5},
    {0xE7, 0x5C},
};
// Fails the build if a pair is added or lost without the count being changed with it.
static_assert(std::size(kKeyPairs) == 104);

struct KeyNameEntry {
    uint8_t vk;
    const char16_t* name;
};

// KeyName tries these before any rule of its own, and the first row with the code wins. Codes not
// listed fall through to the keypad digits, the function keys, the mouse buttons and the layout's
// character.
constexpr KeyNameEntry kKeyNames[] = {
    {0x08, u"Backspace"},   {0x09, u"Tab"},      {0x0C, u"Clr"},         {0x0D, u"Enter"},
    {0x2B, u"Enter"},       {0x10, u"Shift"},    {0x11, u"Ctrl"},        {0x12, u"Alt"},
    {0x13, u"Pause"},       {0x14, u"CapsLock"}, {0x1B, u"Esc"},         {0x20, u"Space"},
    {0x21, u"PageUp"},      {0x22, u"PageDown"}, {0x23, u"End"},         {0x24, u"Home"},
    {0x25, u"Left"},        {0x26, u"Up"},       {0x27, u"Right"},       {0x28, u"Down"},
    {0x29, u"Select"},      {0x2A, u"Print"},    {0x2C, u"PrintScreen"}, {0x2D, u"Insert"},
    {0x2E, u"Delete"},      {0x2F, u"Help"},     {0x5B, u"L_Win"},       {0x5C, u"R_Win"},
    {0x5D, u"App"},         {0x6A, u"Num *"},    {0x6B, u"Num +"},       {0x6C, u"\\"},
    {0x6D, u"Num -"},       {0x6E, u"Num ."},    {0x6F, u"Num /"},       {0x90, u"NumLock"},
    {0x91, u"Scroll Lock"}, {0xA0, u"L_Shift"},  {0xA1, u"R_Shift"},     {0xA2, u"L_Ctrl"},
    {0xA3, u"R_Ctrl"},      {0xA4, u"L_Alt"},    {0xA5, u"R_Alt"},       {0xFF, u""},
};

// The labels of the mouse-button codes a fire key or a macro may carry.
const std::u16string* MouseButtonLabel(uint8_t code) {
    switch (code) {
        case 0xF0:
            return &TextTable.tc_click;
        case 0xF1:
            return &TextTable.tc_menu;
        case 0xF2:
            return &TextTable.tc_middle;
        case 0xF3:
            return &TextTable.tc_msg26;
        case 0xF4:
            return &TextTable.tc_msg27;
        case 0xF5:
            return &TextTable.tc_msg29;
        case 0xF6:
            return &TextTable.tc_msg30;
        // Codes outside 0xF0 to 0xF6 give null, so callers check the result before reading it.
        default:
            return nullptr;
    }
}

// A linear search on the whole identity. It gives null for any keyboard identity other than the
// single-key and key-combination rows, and for any macro identity but the bare category.
const FunctionEntry* FindFunction(uint32_t dwFunID) {
    for (const FunctionEntry& f : kFunctions)
        if (f.dwFunID == dwFunID) return &f;
    return nullptr;
}

const MediaEntry* FindMedia(uint32_t code) {
    for (const MediaEntry& m : kMedia)
        if (m.code == code) return &m;
    return nullptr;
}

// The fire key's key byte: modifier keys to their HID usages, mouse buttons as they are.
uint8_t FireKeyCode(uint8_t key) {
    // Bytes 0xF0 to 0xF6 pass through unchanged. Any other byte is looked up in kKeyPairs as a
    // virtual-key code, and a byte the table lacks becomes 0.
    if (key >= 0xF0 && key <= 0xF6) return key;
    return VkToHid(key);  // the modifier keys are pairs of the key code table
}

std::u16string Joined(const std::u16string& label, const std::u16string& detail) {
    return label + u" - " + detail;
}
}  // namespace

std::u16string AssignmentDetail(const KeyAssignment& assignment) {
    const std::u16string text = AssignmentText(assignment);
    for (const std::u16string* label : {&TextTable.tc_msg25, &TextTable.tc_singlekey,
                                        &TextTable.tc_combokey, &TextTable.tc_fire}) {
        // Joined with an empty detail gives the prefix "label - ". Only a text longer than the
        // prefix counts, so a text that is the label alone, or is empty, gives an empty detail;
        // "<combination label> - L-Ctrl + F5" gives "L-Ctrl + F5".
        const std::u16string joined = Joined(*label, u"");
        if (text.size() > joined.size() && text.compare(0, joined.size(), joined) == 0)
            return text.substr(joined.size());
    }
    return {};
}

// A macro with any other repeat mode gives 0, which leaves its device code at a bare 0x90.
uint32_t MacroModeBit(int32_t mode) {
    switch (mode) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 4;
        default:
            return 0;
    }
}

// 0 means no pair. ParseComboWords refuses such a key, while FireKeyCode and the keyboard branch
// below send the 0 on.
uint8_t VkToHid(uint8_t vk) {
    for (const KeyPair& p : kKeyPairs)
        if (p.vk == vk) return p.hid;
    return 0;
}

// The two lookups are not inverse for every usage: keypad Enter, 0x58, gives 0x0D, which VkToHid
// turns into 0x28.
uint8_t HidToVk(uint8_t hid) {
    for (const KeyPair& p : kKeyPairs)
        if (p.hid == hid) return p.vk;
    return 0;
}

// category is the identity's high byte, and code is its low 24 bits.
uint32_t keyinfo_to_hardware_code(const KeyAssignment& a, const MacroListType& macros) {
    const uint32_t category = FunCategory(a.dwFunID);
    const uint32_t code = a.dwFunID & 0xFFFFFF;
    uint32_t result = kNoDeviceCode;
    switch (category) {
        case kCatMouse:
        case kCatSpecial:
            // The fire key packs stFire[0] and stFire[1] into the top two bytes, its key byte into
            // the third, and uses 0x20 as the type: stFire {0x05, 0x01, 0xF0} gives 0x0501F020.
            if (category == kCatSpecial && code == kFireCode) {
                result = uint32_t(a.stFire[0]) << 24 | uint32_t(a.stFire[1]) << 16 |
                         uint32_t(FireKeyCode(a.stFire[2])) << 8 | 0x20;
            } else if (const FunctionEntry* f = FindFunction(a.dwFunID)) {
                result = f->code;
            }
            break;
        case kCatKeyboard:
            // Any keyboard identity packs the second key's and the first key's HID usages into the
            // top two bytes, and the modifier bits into the third, with type 0x60. Modifiers 0x01
            // with F5 (virtual-key code 0x74, usage 0x3E) and no second key give 0x003E0160.
            result = uint32_t(VkToHid(a.stCombo[2])) << 24 | uint32_t(VkToHid(a.stCombo[1])) << 16 |
                     uint32_t(a.stCombo[0]) << 8 | 0x60;
            break;
        case kCatMedia:
        case kCatApp:
            // Next track, bit 0, gives 0x170. A code outside kMedia stays none.
            if (const MediaEntry* m = FindMedia(code)) result = (1u << m->maskBit) * 0x100 + 0x70;
            break;
        case kCatMacro:
            // A macro's code carries only its repeat mode's bit: mode 1 gives 0x290. The macro is
            // looked up in the list passed in, and one not found leaves the result at none after
            // the log line.
            if (const MacroRecord* macro = FindMacro(macros, a.dwMacroID)) {
                result = MacroModeBit(macro->Mode) * 0x100 + 0x90;
            } else {
                Log("keyinfo_to_hardware_code can't find macro id 0x%x", a.dwMacroID);
            }
            break;
        default:
            break;
    }
    // A function without a code stays "none"; every code loses its low four bits, which carry
    // the matrix position once a key mode is converted.
    return result == kNoDeviceCode ? result : result & ~0xFu;
}

FunctionKind FunctionKindOf(uint32_t dwFunID) {
    if (dwFunID == 0) return FunctionKind::Known;
    const uint32_t category = FunCategory(dwFunID);
    const uint32_t code = dwFunID & 0xFFFFFF;
    // Media identities are judged by the media table alone, and the fire key by its code alone.
    // Every other identity needs a function row with the same full identity.
    switch (category) {
        case kCatMedia:
        case kCatApp:
            return FindMedia(code) ? FunctionKind::Known : FunctionKind::NoFunction;
        case kCatSpecial:
            if (code == kFireCode) return FunctionKind::Known;
            break;
        default:
            break;
    }
    const FunctionEntry* f = FindFunction(dwFunID);
    if (!f) return FunctionKind::NoFunction;
    // Keys, key combinations and macros take their codes from the assignment, not the table.
    if (f->code != kNoDeviceCode || category == kCatKeyboard || category == kCatMacro)
        return FunctionKind::Known;
    // Rows without a code of their own, outside the keyboard and macro categories, end here;
    // 0x01000016 and 0x080000A3 are examples.
    return FunctionKind::NoDeviceCode;
}

std::u16string KeyName(uint8_t vk) {
    for (const KeyNameEntry& e : kKeyNames)
        if (e.vk == vk) return e.name;
    // Keypad digits 0x60 to 0x69 are named "Num 0" to "Num 9" from their offset.
    if (vk >= 0x60 && vk <= 0x69) return u"Num " + std::u16string(1, char16_t(u'0' + vk - 0x60));
    if (vk >= 0x70 && vk <= 0x7B) {
        char name[4];
        // F1 to F12 are 0x70 to 0x7B, and the four-byte buffer holds "F12" with its terminator.
        std::snprintf(name, sizeof name, "F%d", vk - 0x70 + 1);
        return platform::ToUtf16(name);
    }
    // Only the three main mouse buttons are named here, and for them MouseButtonLabel never gives
    // null.
    if (vk >= 0xF0 && vk <= 0xF2) return *MouseButtonLabel(vk);
    // Any other code is named by the character the current keyboard layout gives it. ASCII and
    // Latin-1 small letters are raised to capitals, and 0 from the layout gives an empty name.
    char32_t c = platform::KeyCharacter(vk);
    if (c == 0) return {};
    if (c >= U'a' && c <= U'z') c -= 0x20;
    // Latin-1 small letters (not the division sign) have their capitals 0x20 below.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 0x20;
    std::u16string name;
    utf16::Append(name, c);
    return name;
}

std::u16string ComboText(uint8_t modifiers, uint8_t key1, uint8_t key2) {
    struct Modifier {
        int bit;
        const char16_t* name;
    };
    // Each side is listed Ctrl, Alt, Shift, Win rather than in bit order: modifiers 0x03 with F5
    // give "L-Ctrl + L-Shift + F5".
    static constexpr Modifier kOrder[] = {{0, u"L-Ctrl"},  {2, u"L-Alt"},  {1, u"L-Shift"},
                                          {3, u"L-Win"},   {4, u"R-Ctrl"}, {6, u"R-Alt"},
                                          {5, u"R-Shift"}, {7, u"R-Win"}};
    std::u16string text;
    auto add = [&text](const std::u16string& part) {
        if (!text.empty()) text += u" + ";
        text += part;
    };
    for (const Modifier& m : kOrder)
        if (modifiers & (1u << m.bit)) add(m.name);
    if (key1 != 0) add(KeyName(key1));
    if (key2 != 0) add(KeyName(key2));
    return text;
}

std::u16string AssignmentText(const KeyAssignment& a) {
    // A button without a function is sent to the mouse as switched off, and is shown so; an
    // empty label would let the button page put the key's default function in its place.
    if (a.dwFunID == 0) return TextTable.tc_key_off;
    const uint32_t category = FunCategory(a.dwFunID);
    const uint32_t code = a.dwFunID & 0xFFFFFF;
    if (category == kCatMacro) {
        // A macro the list lacks gives an empty text, and so an empty AssignmentDetail.
        const MacroRecord* macro = FindMacro(a.dwMacroID);
        return macro ? Joined(TextTable.tc_msg25, FieldText(macro->Name)) : std::u16string();
    }
    if (category == kCatKeyboard) {
        // No modifiers and no second key are shown as a single key, whichever of the two keyboard
        // identities the assignment carries.
        if (a.stCombo[0] == 0 && a.stCombo[2] == 0)
            return Joined(TextTable.tc_singlekey, ComboText(0, a.stCombo[1], 0));
        return Joined(TextTable.tc_combokey, ComboText(a.stCombo[0], a.stCombo[1], a.stCombo[2]));
    }
    // The fire key is recognised by its low 24 bits only. Its button is named through
    // MouseButtonLabel for 0xF0 to 0xF6, and otherwise as a key.
    if (code == kFireCode) {
        const std::u16string* label = MouseButtonLabel(a.stFire[2]);
        return Joined(TextTable.tc_fire, label ? *label : KeyName(a.stFire[2]));
    }
    // Labels are found by the code alone, whatever the category. The macro row is not one of
    // them: a bare category (code 0) has no label.
    for (const FunctionEntry& f : kFunctions)
        if ((f.dwFunID & 0xFFFFFF) == code && FunCategory(f.dwFunID) != kCatMacro)
            return TextTable.*f.label;
    // Media codes share no low bits with the function rows, so 0x03000028 finds no function row
    // and is named by the media row for mute.
    if (const MediaEntry* m = FindMedia(code)) return TextTable.*m->label;
    return {};
}

void ConvertKeyMode(const KeyAssignment entries[kKeysPerMode], uint32_t matrix[kKeysPerMode],
                    const MacroListType& macros) {
    // Every position starts switched off, so a skipped slot, or a position no slot maps to, ends
    // as 0x150 with its position stamped in.
    for (int p = 0; p < kKeysPerMode; ++p)
        matrix[p] = kKeyOffCode;
    for (int k = 0; k < kKeysPerMode; ++k) {
        if (entries[k].dwFunID == 0) continue;
        const uint32_t code = keyinfo_to_hardware_code(entries[k], macros);
        // The slot stays off and the loop goes on with the remaining slots.
        if (code == kNoDeviceCode) {
            platform::ShowMessageBox(u"Invaild key code", u"Error");
            continue;
        }
        // The button's place in the matrix comes from the default key table, never from the
        // stored record.
        const int32_t p = DefaultKeyTable[k].MatrixPos;
        // A position outside 1 to kKeysPerMode is dropped, and a later slot with the same position
        // overwrites an earlier one.
        if (p >= 1 && p <= kKeysPerMode) matrix[p - 1] = code;
    }
    // The low four bits become the 1-based position: mute's 0x1070 at position 3 becomes 0x1073,
    // and an off position 5 becomes 0x155.
    for (int p = 1; p <= kKeysPerMode; ++p)
        matrix[p - 1] = (matrix[p - 1] & ~0xFu) | uint32_t(p);
}

}  // namespace velmar
