#pragma once
// Function identities of button assignments, the device key codes the mouse knows them by, the
// conversion between virtual-key codes and HID keyboard usages, and the texts by which keys and
// assignments are shown.
#include <cstdint>
#include <string>

#include "model/macro.h"
#include "model/profile.h"

namespace velmar {

// keyinfo_to_hardware_code's result for a function the mouse has no code for.
constexpr uint32_t kNoDeviceCode = 0xFFFFFFFF;
// The device key code of a button without a function (the same as switching it off).
constexpr uint32_t kKeyOffCode = 0x150;

// Function categories: the high byte of dwFunID.
constexpr uint32_t kCatMouse = 0x01;
constexpr uint32_t kCatKeyboard = 0x02;
constexpr uint32_t kCatMedia = 0x03;
constexpr uint32_t kCatApp = 0x04;
constexpr uint32_t kCatMacro = 0x05;
constexpr uint32_t kCatSpecial = 0x08;
constexpr uint32_t kFireCode = 0xA4;

constexpr uint32_t FunCategory(uint32_t dwFunID) {
    return dwFunID >> 24;
}

// A macro's code is read from the macro of the assignment's identity in macros (by default the
// program's macro list).
uint32_t keyinfo_to_hardware_code(const KeyAssignment& assignment,
                                  const MacroListType& macros = MacroList);

// What the function table says of an assignment's function identity, before its macro or keys
// are looked at: a function the mouse has a code for (or that is coded from the assignment's
// macro, keys or fire settings), a function the mouse has no code for, or no function at all.
// A button without a function (0) is switched off, which the mouse knows.
enum class FunctionKind { Known, NoDeviceCode, NoFunction };
FunctionKind FunctionKindOf(uint32_t dwFunID);

// The HID usage of a virtual-key code, or 0.
uint8_t VkToHid(uint8_t vk);
// The virtual-key code of a HID usage, or 0.
uint8_t HidToVk(uint8_t hid);
std::u16string KeyName(uint8_t vk);
std::u16string ComboText(uint8_t modifiers, uint8_t key1, uint8_t key2);
std::u16string AssignmentText(const KeyAssignment& assignment);
// What an assignment's text says after its function's name ("L-Ctrl + K" of "Key combination -
// L-Ctrl + K", a macro's name, a fire key's button); empty where the text is the name alone.
std::u16string AssignmentDetail(const KeyAssignment& assignment);

// The ten assignments of one key mode to the ten device key codes of its key matrix. Functions
// without a device code are reported in a message box and leave their button at 0x150.
// Macros are looked up in macros: an apply on a thread of its own passes the copy it was given,
// which the macro page cannot change under it.
void ConvertKeyMode(const KeyAssignment entries[kKeysPerMode], uint32_t matrix[kKeysPerMode],
                    const MacroListType& macros = MacroList);

// The mode bit of a macro's repeat mode in its device key code.
uint32_t MacroModeBit(int32_t mode);

}  // namespace velmar
