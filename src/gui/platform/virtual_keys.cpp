#include "gui/platform/virtual_keys.h"

#include <QKeyEvent>
#include <array>

#include "gui/platform/message_event.h"

namespace velmar {

namespace {

struct KeyEntry {
    uint8_t vk = 0;
    uint8_t scan = 0;  // PC scan code set 1
    bool extended = false;
    uint8_t vkNumLockOff = 0;  // keypad keys: the navigation key when Num Lock is off
};

// evdev key codes (the Linux input layer's numbering) to virtual keys and scan codes.
constexpr std::array<KeyEntry, 256> BuildTable() {
    std::array<KeyEntry, 256> t{};
    auto set = [&t](int code, int vk, int scan, bool ext = false, int vkOff = 0) {
        t[code] = {static_cast<uint8_t>(vk), static_cast<uint8_t>(scan), ext,
                   static_cast<uint8_t>(vkOff)};
    };
    set(1, 0x1B, 0x01);  // Esc
    for (int i = 0; i < 9; ++i)
        set(2 + i, '1' + i, 2 + i);  // 1..9
    set(11, '0', 0x0B);
    set(12, 0xBD, 0x0C);  // - _
    set(13, 0xBB, 0x0D);  // = +
    set(14, 0x08, 0x0E);  // Backspace
    set(15, 0x09, 0x0F);  // Tab
    const char row1[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        set(16 + i, row1[i], 0x10 + i);
    set(26, 0xDB, 0x1A);  // [
    set(27, 0xDD, 0x1B);  // ]
    set(28, 0x0D, 0x1C);  // Enter
    set(29, 0x11, 0x1D);  // left Ctrl
    const char row2[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        set(30 + i, row2[i], 0x1E + i);
    set(39, 0xBA, 0x27);  // ;
    set(40, 0xDE, 0x28);  // '
    set(41, 0xC0, 0x29);  // `
    set(42, 0x10, 0x2A);  // left Shift
    set(43, 0xDC, 0x2B);  // backslash
    const char row3[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        set(44 + i, row3[i], 0x2C + i);
    set(51, 0xBC, 0x33);  // ,
    set(52, 0xBE, 0x34);  // .
    set(53, 0xBF, 0x35);  // /
    set(54, 0x10, 0x36);  // right Shift
    set(55, 0x6A, 0x37);  // keypad *
    set(56, 0x12, 0x38);  // left Alt
    set(57, 0x20, 0x39);  // Space
    set(58, 0x14, 0x3A);  // Caps Lock
    for (int i = 0; i < 10; ++i)
        set(59 + i, 0x70 + i, 0x3B + i);  // F1..F10
    set(69, 0x90, 0x45, true);            // Num Lock
    set(70, 0x91, 0x46);                  // Scroll Lock
    set(71, 0x67, 0x47, false, 0x24);     // keypad 7 / Home
    set(72, 0x68, 0x48, false, 0x26);     // keypad 8 / Up
    set(73, 0x69, 0x49, false, 0x21);     // keypad 9 / Page Up
    set(74, 0x6D, 0x4A);                  // keypad -
    set(75, 0x64, 0x4B, false, 0x25);     // keypad 4 / Left
    set(76, 0x65, 0x4C, false, 0x0C);     // keypad 5 / Clear
    set(77, 0x66, 0x4D, false, 0x27);     // keypad 6 / Right
    set(78, 0x6B, 0x4E);                  // keypad +
    set(79, 0x61, 0x4F, false, 0x23);     // keypad 1 / End
    set(80, 0x62, 0x50, false, 0x28);     // keypad 2 / Down
    set(81, 0x63, 0x51, false, 0x22);     // keypad 3 / Page Down
    set(82, 0x60, 0x52, false, 0x2D);     // keypad 0 / Insert
    set(83, 0x6E, 0x53, false, 0x2E);     // keypad . / Delete
    set(86, 0xE2, 0x56);                  // the 102nd key
    set(87, 0x7A, 0x57);                  // F11
    set(88, 0x7B, 0x58);                  // F12
    set(96, 0x0D, 0x1C, true);            // keypad Enter
    set(97, 0x11, 0x1D, true);            // right Ctrl
    set(98, 0x6F, 0x35, true);            // keypad /
    set(99, 0x2C, 0x37, true);            // Print Screen
    set(100, 0x12, 0x38, true);           // right Alt
    set(102, 0x24, 0x47, true);           // Home
    set(103, 0x26, 0x48, true);           // Up
    set(104, 0x21, 0x49, true);           // Page Up
    set(105, 0x25, 0x4B, true);           // Left
    set(106, 0x27, 0x4D, true);           // Right
    set(107, 0x23, 0x4F, true);           // End
    set(108, 0x28, 0x50, true);           // Down
    set(109, 0x22, 0x51, true);           // Page Down
    set(110, 0x2D, 0x52, true);           // Insert
    set(111, 0x2E, 0x53, true);           // Delete
    set(113, 0xAD, 0x20, true);           // Mute
    set(114, 0xAE, 0x2E, true);           // Volume Down
    set(115, 0xAF, 0x30, true);           // Volume Up
    set(119, 0x13, 0x45);                 // Pause
    set(125, 0x5B, 0x5B, true);           // left Windows key
    set(126, 0x5C, 0x5C, true);           // right Windows key
    set(127, 0x5D, 0x5D, true);           // Menu
    set(163, 0xB0, 0x19, true);           // next track
    set(164, 0xB3, 0x22, true);           // play/pause
    set(165, 0xB1, 0x10, true);           // previous track
    set(166, 0xB2, 0x24, true);           // stop
    for (int i = 0; i < 12; ++i)
        set(183 + i, 0x7C + i, i < 11 ? 0x64 + i : 0x76);  // F13..F24
    return t;
}

constexpr std::array<KeyEntry, 256> kTable = BuildTable();

// The evdev code of a Qt key, for events that carry no scan code.
uint32_t EvdevFromQtKey(int key, bool keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        static constexpr uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        return letters[key - Qt::Key_A];
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (keypad) {
            static constexpr uint8_t pad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
            return pad[key - Qt::Key_0];
        }
        return key == Qt::Key_0 ? 11 : 2 + (key - Qt::Key_1);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return 59 + (key - Qt::Key_F1);
    if (key >= Qt::Key_F13 && key <= Qt::Key_F24) return 183 + (key - Qt::Key_F13);
    switch (key) {
        case Qt::Key_Escape:
            return 1;
        case Qt::Key_Exclam:
            return 2;
        case Qt::Key_At:
            return 3;
        case Qt::Key_NumberSign:
            return 4;
        case Qt::Key_Dollar:
            return 5;
        case Qt::Key_Percent:
            return 6;
        case Qt::Key_AsciiCircum:
            return 7;
        case Qt::Key_Ampersand:
            return 8;
        case Qt::Key_Asterisk:
            return keypad ? 55 : 9;
        case Qt::Key_ParenLeft:
            return 10;
        case Qt::Key_ParenRight:
            return 11;
        case Qt::Key_Minus:
            return keypad ? 74 : 12;
        case Qt::Key_Underscore:
            return 12;
        case Qt::Key_Equal:
            return 13;
        case Qt::Key_Plus:
            return keypad ? 78 : 13;
        case Qt::Key_Backspace:
            return 14;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 15;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 26;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 27;
        case Qt::Key_Return:
            return 28;
        case Qt::Key_Enter:
            return keypad ? 96 : 28;
        case Qt::Key_Control:
            return 29;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return 39;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 40;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 41;
        case Qt::Key_Shift:
            return 42;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return 43;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 51;
        case Qt::Key_Period:
            return keypad ? 83 : 52;
        case Qt::Key_Greater:
            return 52;
        case Qt::Key_Slash:
            return keypad ? 98 : 53;
        case Qt::Key_Question:
            return 53;
        case Qt::Key_Alt:
            return 56;
        case Qt::Key_Space:
            return 57;
        case Qt::Key_CapsLock:
            return 58;
        case Qt::Key_NumLock:
            return 69;
        case Qt::Key_ScrollLock:
            return 70;
        case Qt::Key_F11:
            return 87;
        case Qt::Key_F12:
            return 88;
        case Qt::Key_Print:
            return 99;
        case Qt::Key_AltGr:
            return 100;
        case Qt::Key_Home:
            return keypad ? 71 : 102;
        case Qt::Key_Up:
            return keypad ? 72 : 103;
        case Qt::Key_PageUp:
            return keypad ? 73 : 104;
        case Qt::Key_Left:
            return keypad ? 75 : 105;
        case Qt::Key_Right:
            return keypad ? 77 : 106;
        case Qt::Key_End:
            return keypad ? 79 : 107;
        case Qt::Key_Down:
            return keypad ? 80 : 108;
        case Qt::Key_PageDown:
            return keypad ? 81 : 109;
        case Qt::Key_Insert:
            return keypad ? 82 : 110;
        case Qt::Key_Delete:
            return keypad ? 83 : 111;
        case Qt::Key_Clear:
            return 76;
        case Qt::Key_VolumeMute:
            return 113;
        case Qt::Key_VolumeDown:
            return 114;
        case Qt::Key_VolumeUp:
            return 115;
        case Qt::Key_Pause:
            return 119;
        case Qt::Key_Meta:
            return 125;
        case Qt::Key_Menu:
            return 127;
        case Qt::Key_MediaNext:
            return 163;
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaTogglePlayPause:
            return 164;
        case Qt::Key_MediaPrevious:
            return 165;
        case Qt::Key_MediaStop:
            return 166;
        default:
            return 0;
    }
}

}  // namespace

bool KeyMessage::IsRelease() const {
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

std::optional<KeyMessage> KeyMessageFromEvdev(uint32_t evdevCode, bool release, bool altHeld,
                                              bool numLockOn) {
    if (evdevCode >= kTable.size() || kTable[evdevCode].vk == 0) return std::nullopt;
    const KeyEntry& e = kTable[evdevCode];
    KeyMessage m;
    m.vk = (!numLockOn && e.vkNumLockOff) ? e.vkNumLockOff : e.vk;
    // Alt itself, and any key while Alt is held (without Ctrl), is a system key.
    const bool system = altHeld || m.vk == VK_MENU;
    if (release)
        m.message = system ? WM_SYSKEYUP : WM_KEYUP;
    else
        m.message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    m.keyData = 1u | (uint32_t{e.scan} << 16);
    if (e.extended) m.keyData |= kKeyDataExtended;
    if (altHeld) m.keyData |= 1u << 29;
    if (release) m.keyData |= (1u << 30) | (1u << 31);
    return m;
}

std::optional<KeyMessage> TranslateKeyEvent(const QKeyEvent& event) {
    const bool release = event.type() == QEvent::KeyRelease;
    if (!release && event.type() != QEvent::KeyPress) return std::nullopt;
    if (release && event.isAutoRepeat()) return std::nullopt;

    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool keypad = mods.testFlag(Qt::KeypadModifier);
    // Alt held and Ctrl not: Windows sends such keys as system keys. Alt's own release still
    // reports the modifier on some platforms, so Alt is decided by its own key below.
    const bool altHeld = mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::ControlModifier) &&
                         !(release && event.key() == Qt::Key_Alt);

    uint32_t code = 0;
    if (event.nativeScanCode() > 8) code = event.nativeScanCode() - 8;  // X and Wayland add 8
    bool numLockOn = true;
    if (code == 0) {
        code = EvdevFromQtKey(event.key(), keypad);
    } else if (code < kTable.size() && kTable[code].vkNumLockOff) {
        // A keypad key that produced a navigation key instead of a digit: Num Lock is off.
        const int key = event.key();
        numLockOn =
            (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Period || key == Qt::Key_Comma;
    }
    return KeyMessageFromEvdev(code, release, altHeld, numLockOn);
}

uint32_t SideSpecificKey(uint32_t vk, uint32_t keyData) {
    if (vk == VK_CONTROL && (keyData & kKeyDataExtended)) return VK_RCONTROL;
    if (vk == VK_MENU && (keyData & kKeyDataExtended)) return VK_RMENU;
    if (vk == VK_SHIFT && (keyData & (1u << 20))) return VK_RSHIFT;
    return vk;
}

}  // namespace velmar
