/*
 * Turns keys, mouse buttons, key combinations and macro event lists into the words scripts print
 * and read, and parses those words back. Words are compared after WordKey folds case and drops
 * blanks, hyphens and underscores, so "Page Up", "page-up" and "PAGEUP" are one word. Key words
 * name virtual-key codes, while macro events hold device codes, so EventKeyCode and EventKeyWord
 * convert at that border through the key-pair table and fall back to raw "0x.." bytes where no
 * word fits. ParseComboWords and ParseMacroEvents write their output only after every part has
 * passed, and report the first refusal's reason in error.
 */
#include "model/key_names.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/key_codes.h"

namespace velmar {

namespace {

struct KeyWordEntry {
    uint8_t vk;
    const char* word;  // the one printed
    // Other words for the key: the window's names and the common short forms.
    std::vector<const char*> aliases;
};

// Every key of the key code table but keypad Enter, whose virtual-key code is Enter's.
const std::vector<KeyWordEntry>& KeyWords() {
    // Built on the first call and kept afterwards. KeyWord and KeyOfWord scan it in order, and the
    // first row whose word or alias matches wins.
    static const std::vector<KeyWordEntry> table = [] {
        std::vector<KeyWordEntry> t = {
            {0x08, "backspace", {}},
            {0x09, "tab", {}},
            {0x0D, "enter", {"return"}},
            {0x13, "pause", {"break"}},
            {0x14, "caps-lock", {}},
            {0x1B, "esc", {"escape"}},
            {0x20, "space", {}},
            {0x21, "page-up", {"pgup"}},
            {0x22, "page-down", {"pgdn"}},
            {0x23, "end", {}},
            {0x24, "home", {}},
            {0x25, "left", {}},
            {0x26, "up", {}},
            {0x27, "right", {}},
            {0x28, "down", {}},
            {0x2C, "print-screen", {"prtsc"}},
            {0x2D, "insert", {"ins"}},
            {0x2E, "delete", {"del"}},
            {0x5B, "win", {"left-win", "l-win", "super"}},
            {0x5C, "right-win", {"r-win"}},
            {0x5D, "app", {"application", "menu"}},
            {0x6A, "num-star", {"num-*", "num-multiply"}},
            {0x6B, "num-plus", {"num-+"}},
            {0x6D, "num-minus", {}},
            {0x6E, "num-dot", {"num-.", "num-period"}},
            {0x6F, "num-slash", {"num-/", "num-divide"}},
            {0x90, "num-lock", {}},
            {0x91, "scroll-lock", {}},
            {0xA0, "shift", {"left-shift", "l-shift"}},
            {0xA1, "right-shift", {"r-shift"}},
            {0xA2, "ctrl", {"left-ctrl", "l-ctrl", "control"}},
            {0xA3, "right-ctrl", {"r-ctrl"}},
            {0xA4, "alt", {"left-alt", "l-alt"}},
            {0xA5, "right-alt", {"r-alt", "altgr"}},
            {0xBA, "semicolon", {";"}},
            {0xBB, "equal", {"="}},
            {0xBC, "comma", {","}},
            {0xBD, "minus", {"-"}},
            {0xBE, "period", {".", "dot"}},
            {0xBF, "slash", {"/"}},
            {0xC0, "grave", {"`"}},
            {0xDB, "left-bracket", {"["}},
            {0xDC, "backslash", {"\\"}},
            {0xDD, "right-bracket", {"]"}},
            {0xDE, "apostrophe", {"'", "quote"}},
        };
        static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                               "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                               "s", "t", "u", "v", "w", "x", "y", "z"};
        // Letters, digits, keypad digits and F keys follow from their consecutive virtual-key
        // codes: "a" is 0x41, "0" is 0x30, "num-0" is 0x60 and "f1" is 0x70.
        for (int i = 0; i < 26; ++i)
            t.push_back({uint8_t(0x41 + i), kLetters[i], {}});
        static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        static const char* const kPad[] = {"num-0", "num-1", "num-2", "num-3", "num-4",
                                           "num-5", "num-6", "num-7", "num-8", "num-9"};
        for (int i = 0; i < 10; ++i) {
            t.push_back({uint8_t(0x30 + i), kDigits[i], {}});
            t.push_back({uint8_t(0x60 + i), kPad[i], {}});
        }
        static const char* const kF[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                         "f7", "f8", "f9", "f10", "f11", "f12"};
        for (int i = 0; i < 12; ++i)
            t.push_back({uint8_t(0x70 + i), kF[i], {}});
        return t;
    }();
    return table;
}

struct MouseButtonEntry {
    uint8_t code;
    const char* word;
};
// The mouse-button bytes a fire key or macro event carries. Events accept only the codes up to
// kLastMacroMouseButton.
constexpr MouseButtonEntry kMouseButtons[] = {
    {0xF0, "left-click"},     {0xF1, "right-click"}, {0xF2, "middle-click"}, {0xF3, "back-button"},
    {0xF4, "forward-button"}, {0xF5, "wheel-up"},    {0xF6, "wheel-down"},
};

// The modifier keys and their bits in a combination, in the order the window shows them.
struct ModifierEntry {
    uint8_t bit;
    uint8_t vk;
};
// The bits sit at the same positions as in ComboText, and the order is the same: 0x01 left Ctrl,
// 0x02 left Shift, 0x04 left Alt, 0x08 left Win, with the right-hand keys in the high nibble.
constexpr ModifierEntry kModifiers[] = {{0x01, 0xA2}, {0x04, 0xA4}, {0x02, 0xA0}, {0x08, 0x5B},
                                        {0x10, 0xA3}, {0x40, 0xA5}, {0x20, 0xA1}, {0x80, 0x5C}};

uint8_t ModifierBitOf(uint8_t vk) {
    for (const ModifierEntry& m : kModifiers)
        if (m.vk == vk) return m.bit;
    return 0;
}

// Always two lowercase digits taken from the low byte: 0x1B gives "0x1b". The eight-byte buffer
// holds the four characters and the terminator.
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "0x1b" or "0X1B": one to two hexadecimal digits. -1 for anything else.
int RawByte(std::string_view word) {
    // Three or four characters means one or two digits, so the result lies in 0 to 255; "0x" alone
    // and "0x123" are refused.
    if (word.size() < 3 || word.size() > 4 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X'))
        return -1;
    int value = 0;
    for (char c : word.substr(2)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A number of ASCII digits only (at most nine of them), or -1.
long Digits(std::string_view text) {
    // Nine digits at most keep the value below one billion, within even a 32-bit long.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Empty parts are kept, trimmed, so that callers can refuse them: "a,,b" gives "a", "",
        // "b", and an empty text gives one empty part. On the last part end is npos, and substr
        // clamps the length to the rest.
        parts.push_back(Trimmed(text.substr(start, end - start)));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The device code of an event's key word: a mouse button of the macro page, a raw code, or a
// key's HID usage. 0 when the word names none.
uint8_t EventKeyCode(std::string_view word) {
    const uint8_t button = MouseButtonOfWord(word);
    if (button != 0 && button <= kLastMacroMouseButton) return button;
    // A raw byte is taken as the device code itself, not as a virtual-key code as KeyOfWord takes
    // it. "0x00" gives 0 and so names nothing.
    const int raw = RawByte(word);
    if (raw >= 0) return uint8_t(raw);
    // A key word's virtual-key code becomes its HID usage, and a key without a pair gives 0.
    const uint8_t vk = KeyOfWord(word);
    return vk ? VkToHid(vk) : 0;
}

std::string EventKeyWord(uint8_t code) {
    if (code >= kFirstMouseButton && code <= kLastMacroMouseButton) return MouseButtonWord(code);
    // A usage whose virtual-key code leads back to another usage (keypad Enter) has no word.
    const uint8_t vk = HidToVk(code);
    // Keypad Enter, 0x58, maps to 0x0D and back to 0x28, so it is written "0x58", which
    // EventKeyCode reads back as that raw code.
    if (vk != 0 && VkToHid(vk) == code) {
        std::string word = KeyWord(vk);
        // For a virtual-key code the word table lacks, KeyWord returns the hex of that code rather
        // than of the usage, so the usage's own hex is written instead.
        if (RawByte(word) < 0) return word;
    }
    return Hex2(code);
}

}  // namespace

std::string WordKey(std::string_view word) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    word = Trimmed(word);
    // A single character is a word of its own ("-", the minus key), never nothing.
    if (word.size() == 1) return std::string(1, lower(word[0]));
    std::string key;
    key.reserve(word.size());
    // Blanks, hyphens and underscores are dropped and ASCII capitals are lowered: "Page_Up" and
    // "page-up" both give "pageup".
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
        key += lower(c);
    }
    return key;
}

bool SameWord(std::string_view a, std::string_view b) {
    return WordKey(a) == WordKey(b);
}

std::string KeyWord(uint8_t vk) {
    for (const KeyWordEntry& e : KeyWords())
        if (e.vk == vk) return e.word;
    // A code with no row is written in hex, which KeyOfWord reads back as that code.
    return Hex2(vk);
}

uint8_t KeyOfWord(std::string_view word) {
    word = Trimmed(word);
    const int raw = RawByte(word);
    // A raw byte other than 0x00 is returned as the virtual-key code without any table check.
    // "0x00" falls through to the word search, matches nothing and gives 0.
    if (raw > 0) return uint8_t(raw);
    for (const KeyWordEntry& e : KeyWords()) {
        if (SameWord(word, e.word)) return e.vk;
        for (const char* alias : e.aliases)
            if (SameWord(word, alias)) return e.vk;
    }
    return 0;
}

std::string MouseButtonWord(uint8_t code) {
    for (const MouseButtonEntry& m : kMouseButtons)
        if (m.code == code) return m.word;
    return {};
}

uint8_t MouseButtonOfWord(std::string_view word) {
    for (const MouseButtonEntry& m : kMouseButtons)
        if (SameWord(word, m.word)) return m.code;
    return 0;
}

std::string ComboWords(uint8_t modifiers, uint8_t key1, uint8_t key2) {
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    // Modifiers come first in kModifiers' order, then the keys, joined by '+': modifiers 0x03 with
    // the virtual-key code 0x4B give "ctrl+shift+k".
    for (const ModifierEntry& m : kModifiers)
        if (modifiers & m.bit) add(KeyWord(m.vk));
    if (key1 != 0) add(KeyWord(key1));
    if (key2 != 0) add(KeyWord(key2));
    return text;
}

bool ParseComboWords(std::string_view text, uint8_t (&combo)[3], std::string* error) {
    uint8_t result[3] = {};
    // Each part names a virtual-key code. combo[0] collects the modifier bits, and combo[1] and
    // combo[2] hold the other keys in the order given: "ctrl+shift+k" gives {0x03, 0x4B, 0}.
    for (std::string_view part : Split(text, '+')) {
        const std::string shown(part);
        if (part.empty()) {
            *error = "'" + std::string(text) + "' has an empty key";
            return false;
        }
        const uint8_t vk = KeyOfWord(part);
        if (vk == 0) {
            *error = "'" + shown + "' is no key";
            return false;
        }
        // keyinfo_to_hardware_code converts each key through VkToHid, so a key without a usage
        // would reach the mouse as 0.
        if (VkToHid(vk) == 0) {
            *error = "the key " + shown + " has no code the mouse can send";
            return false;
        }
        // Left and right modifiers have separate bits, so "ctrl+right-ctrl" holds two modifiers,
        // while "ctrl+control" names the same one twice.
        if (const uint8_t bit = ModifierBitOf(vk)) {
            if (result[0] & bit) {
                *error = "'" + shown + "' is given twice";
                return false;
            }
            result[0] |= bit;
        } else if (result[1] == vk || result[2] == vk) {
            *error = "'" + shown + "' is given twice";
            return false;
        } else if (result[1] == 0) {
            result[1] = vk;
        } else if (result[2] == 0) {
            result[2] = vk;
        } else {
            *error = "a key combination holds at most two keys besides its modifiers";
            return false;
        }
    }
    // On any refusal above, combo keeps what it held.
    std::copy(std::begin(result), std::end(result), combo);
    return true;
}

std::string MacroEventsText(const MacroRecord& macro) {
    std::string text;
    const int count = MacroEventCount(macro);
    for (int i = 0; i < count; ++i) {
        const MacroEvent& e = macro.Events[i];
        if (i) text += ", ";
        // Each event is written as its key word and state, followed by its stored delay (units of
        // 10 ms) as a pause: key 0x04 down with delay 5 gives "a down, 50ms". ParseMacroEvents
        // reads this form back.
        text += EventKeyWord(e.Key) + (e.Pressed() ? " down, " : " up, ") +
                std::to_string(unsigned(e.Delay()) * 10) + "ms";
    }
    return text;
}

int ParseMacroEvents(std::string_view text, MacroEvent (&events)[kMacroEvents],
                     std::string* error) {
    struct Item {
        bool pause;
        bool pressed;
        uint8_t key;
        long ms;
    };
    std::vector<Item> items;
    // Only spaces and tabs count as blank, as in Trimmed.
    if (Trimmed(text).empty()) {
        *error = "a macro needs one event at least";
        return -1;
    }
    for (std::string_view part : Split(text, ',')) {
        const std::string shown(part);
        if (part.empty()) {
            *error = "an event is empty (two commas, or one at an end)";
            return -1;
        }
        // A part ending in "ms" or "MS" (not in mixed case) is a pause. Its number must be whole
        // tens, since delays are stored in 10 ms units.
        if (part.size() > 2 && (part.ends_with("ms") || part.ends_with("MS"))) {
            const long ms = Digits(Trimmed(part.substr(0, part.size() - 2)));
            if (ms < 0) {
                *error = "'" + shown + "' is no pause (a pause is written as 50ms)";
                return -1;
            }
            if (ms % 10 != 0) {
                *error = "the pause " + shown + " is not a whole number of 10 ms";
                return -1;
            }
            if (items.empty()) {
                *error = "the pause " + shown + " comes before any event";
                return -1;
            }
            if (items.back().pause)
                items.back().ms += ms;  // pauses side by side are one pause
            else
                items.push_back({true, false, 0, ms});
            // The limit is checked after merging, so "50ms, 30ms" is measured against
            // kMaxEventDelayMs as one pause of 80 ms.
            if (items.back().ms > kMaxEventDelayMs) {
                *error = "a pause of " + std::to_string(items.back().ms) +
                         " ms is longer than the " + std::to_string(kMaxEventDelayMs) +
                         " ms the mouse can hold";
                return -1;
            }
            continue;
        }
        // The state is the last blank-separated word, so a key word may itself hold blanks: "Page
        // Up down" is the key "Page Up" going down.
        const size_t blank = part.find_last_of(" \t");
        const std::string_view state =
            blank == std::string_view::npos ? part : part.substr(blank + 1);
        const bool down = SameWord(state, "down");
        if (blank == std::string_view::npos || (!down && !SameWord(state, "up"))) {
            *error =
                "'" + shown + "' is neither a key going down or up (a down) nor a pause (50ms)";
            return -1;
        }
        const std::string_view word = Trimmed(part.substr(0, blank));
        const uint8_t key = EventKeyCode(word);
        if (key == 0) {
            *error = "'" + std::string(word) + "' is no key the mouse can send";
            return -1;
        }
        items.push_back({false, down, key, 0});
    }
    // Pauses are kept only to give the event before them its delay, so kMacroEvents limits the
    // events, not the items.
    int count = 0;
    MacroEvent out[kMacroEvents] = {};
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].pause) continue;
        if (count == kMacroEvents) {
            *error = "a macro holds at most " + std::to_string(kMacroEvents) + " events";
            return -1;
        }
        // Without a pause after it an event keeps 10 ms, as the macro page stores it.
        long units = 1;
        // "a down, 50ms, a up" gives a down with 5 units, then a up with 1.
        if (i + 1 < items.size() && items[i + 1].pause) units = items[i + 1].ms / 10;
        out[count++].Set(items[i].pressed, uint16_t(units), items[i].key);
    }
    // On success every slot of events is replaced, and the slots past count are zero.
    std::copy(std::begin(out), std::end(out), events);
    return count;
}

}  // namespace velmar
