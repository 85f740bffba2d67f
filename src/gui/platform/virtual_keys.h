#pragma once
// Keyboard input as the program sees it: Windows virtual-key codes with a key message and the
// key-data word (scan code in bits 16-23, extended-key bit 24). Qt key events are translated
// through a fixed table from evdev scan codes, so left and right Ctrl, Alt and Shift stay
// apart; events without a scan code (synthesised ones) fall back to the Qt key.
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace velmar {

constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_LWIN = 0x5B;
constexpr uint32_t VK_RWIN = 0x5C;
constexpr uint32_t VK_LSHIFT = 0xA0;
constexpr uint32_t VK_RSHIFT = 0xA1;
constexpr uint32_t VK_LCONTROL = 0xA2;
constexpr uint32_t VK_RCONTROL = 0xA3;
constexpr uint32_t VK_LMENU = 0xA4;
constexpr uint32_t VK_RMENU = 0xA5;

constexpr uint32_t kKeyDataExtended = 1u << 24;

struct KeyMessage {
    uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    uint32_t vk = 0;       // virtual key; Ctrl, Alt and Shift as VK_CONTROL, VK_MENU, VK_SHIFT
    uint32_t keyData = 0;  // repeat count 1, scan code << 16, extended bit, transition bits

    bool IsRelease() const;
    uint32_t ScanCode() const { return (keyData >> 16) & 0xFF; }
};

// The key message of a key press or release; nothing for other events and for the release
// half of an auto-repeat (a held key repeats its press only).
std::optional<KeyMessage> TranslateKeyEvent(const QKeyEvent& event);

// Builds the message of an evdev key code (tests, and events whose scan code is known).
// Nothing for a code outside the table.
std::optional<KeyMessage> KeyMessageFromEvdev(uint32_t evdevCode, bool release, bool altHeld,
                                              bool numLockOn = true);

// The side-specific key: VK_CONTROL with the extended bit becomes VK_RCONTROL, VK_MENU with it
// VK_RMENU, VK_SHIFT with bit 20 of the key data (the right Shift scan code) VK_RSHIFT; every
// other key passes unchanged.
uint32_t SideSpecificKey(uint32_t vk, uint32_t keyData);

}  // namespace velmar
