/*
 * Turns a key assignment into command words and parses such words back into an assignment. It also
 * stores assignments into a profile under the rules that keep the profile usable. kMenu mirrors
 * the function menu: each entry holds a function ID, its text-table label, the group it sits in,
 * the group it opens, and its English word. Entries that open a group (DPI, media, macros) have no
 * word of their own. AssignmentWords and ParseAssignmentWords use the same word forms, so "fire a
 * 5 1" and "media play-pause" round-trip. Parsing accepts the English word, an alias, or the label
 * in the text table's language. AssignKey keeps at least one left-click in each key mode and keeps
 * the key mode switch on the same slot in every mode. RemoveMissingMacros resets slots whose macro
 * no longer exists.
 */
#include "model/function_menu.h"

#include <cstdio>
#include <cstring>

#include "model/key_codes.h"
#include "model/key_names.h"
#include "platform/log.h"
#include "platform/utf.h"

namespace velmar {

namespace {

using T = TextTableData;
// kTop does two jobs: as the parent it means the top-level menu, and as opens it means the entry
// is itself a function rather than a submenu. MenuFunctionOf relies on the second meaning.
constexpr MenuGroup kTop = MenuGroup::Top;

// Order matters when several entries share a word. The media lookup in ParseAssignmentWords keeps
// the last match, while functionNamed and MenuFunctionOf return the first.
constexpr MenuFunction kMenu[] = {
    {0x01000011, &T::tc_click, kTop, kTop, "left-click"},
    {0x01000013, &T::tc_menu, kTop, kTop, "right-click"},
    {0x01000012, &T::tc_middle, kTop, kTop, "middle-click"},
    {0x01000014, &T::tc_forward, kTop, kTop, "forward"},
    {0x01000015, &T::tc_back, kTop, kTop, "back"},
    {0x08000000, &T::tc_dpi, kTop, MenuGroup::Dpi, nullptr},
    {0x01000017, &T::tc_three, kTop, kTop, "triple-click"},
    {0x080000A7, &T::tc_rgb, kTop, kTop, "lighting-switch"},
    {0x04000000, &T::tc_media, kTop, MenuGroup::Media, nullptr},
    {kFunFireKey, &T::tc_fire, kTop, kTop, "fire"},
    {kFunComboKey, &T::tc_combokey, kTop, kTop, "key"},
    {kFunMacro, &T::tc_mac_def, kTop, MenuGroup::Macros, nullptr},
    {kFunKeyModeSwitch, &T::tc_msg31, kTop, kTop, "key-mode-switch"},
    {0x080000A2, &T::tc_key_off, kTop, kTop, "off"},

    {0x04000021, &T::tc_kbmedia_msel, MenuGroup::Media, kTop, "media-player"},
    {0x04000022, &T::tc_PL, MenuGroup::Media, kTop, "play-pause"},
    {0x04000025, &T::tc_next_media, MenuGroup::Media, kTop, "next-track"},
    {0x04000024, &T::tc_pre_media, MenuGroup::Media, kTop, "previous-track"},
    {0x04000023, &T::tc_stop, MenuGroup::Media, kTop, "stop"},
    {0x04000028, &T::tc_mute, MenuGroup::Media, kTop, "mute"},
    {0x04000026, &T::tc_vol_up, MenuGroup::Media, kTop, "volume-up"},
    {0x04000027, &T::tc_vol_dw, MenuGroup::Media, kTop, "volume-down"},
    {0x03000030, &T::tc_kbmedia_mail, MenuGroup::Media, kTop, "e-mail"},
    {0x03000031, &T::tc_kbmedia_cal, MenuGroup::Media, kTop, "calculator"},
    {0x03000032, &T::tc_kbmedia_explore, MenuGroup::Media, kTop, "my-computer"},
    {0x03000034, &T::tc_kbmedia_main, MenuGroup::Media, kTop, "home-page"},

    {0x080000A8, &T::tc_dpiadd, MenuGroup::Dpi, kTop, "dpi-up"},
    {0x080000A9, &T::tc_dpisub, MenuGroup::Dpi, kTop, "dpi-down"},
    {0x080000AA, &T::tc_dpiloop, MenuGroup::Dpi, kTop, "dpi-cycle"},
};

// Other words for functions: the window's label of "off", the menu's slash.
struct Alias {
    uint32_t dwFunID;
    const char* word;
};
// An alias applies only to the entry with the same dwFunID, on top of that entry's own word and
// label.
constexpr Alias kAliases[] = {{0x080000A2, "button-off"}, {0x04000022, "play/pause"}};

// Entries with no word, the submenu openers, never match, even by label. The word is tried first,
// then the aliases, then the current language's label converted to UTF-8, skipping an empty label.
bool NamesFunction(const MenuFunction& f, std::string_view word) {
    if (!f.word) return false;
    if (SameWord(word, f.word)) return true;
    for (const Alias& a : kAliases)
        if (a.dwFunID == f.dwFunID && SameWord(word, a.word)) return true;
    // The label the window's menu shows, in the language of the text table.
    const std::u16string& label = TextTable.*f.label;
    return !label.empty() && SameWord(word, platform::ToUtf8(label));
}

// 16 bytes fits the widest format used, "0x%08x": ten characters plus the terminator.
std::string Hex(const char* format, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A whole number of ASCII digits from min to max, or -1.
int Number(std::string_view text, int min, int max) {
    // At most six digits keeps value below 1000000, so value * 10 cannot overflow an int. Leading
    // zeros are accepted: "007" with min 1 and max 20 gives 7.
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= min && value <= max ? value : -1;
}

// "0x" and one to eight hexadecimal digits; false for anything else.
bool RawFunction(std::string_view text, uint32_t* value) {
    // A length of 3 to 10 means "0x" plus one to eight digits, so v cannot wrap past 32 bits.
    // "0x1A" gives 26. *value is written only on success.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint32_t v = 0;
    for (char c : text.substr(2)) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v * 16 + digit;
    }
    *value = v;
    return true;
}

// Joins words[from..] with single spaces; if from is past the end the result is empty. Example:
// {"middle", "click"} from 0 gives "middle click".
std::string Joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i) {
        if (i > from) text += ' ';
        text += words[i];
    }
    return text;
}

// The fire key's key: a mouse button, or a key the mouse can send.
uint8_t FireKeyOfWord(std::string_view word) {
    // Tries a mouse-button word first, then a key that is itself a mouse button, then any other
    // key with a HID code. 0 means the word names nothing usable.
    if (const uint8_t button = MouseButtonOfWord(word)) return button;
    const uint8_t vk = KeyOfWord(word);
    if (vk >= kFirstMouseButton && vk <= kLastMouseButton) return vk;
    return VkToHid(vk) != 0 ? vk : 0;
}

// The reverse of FireKeyOfWord: a mouse button's word is preferred to its key word, so what this
// writes parses back to the same key.
std::string FireKeyWord(uint8_t key) {
    const std::string button = MouseButtonWord(key);
    return button.empty() ? KeyWord(key) : button;
}

// Only entries that open nothing are searched, so the DPI, media and macro openers never match.
// The first matching entry wins.
const MenuFunction* MenuFunctionOf(uint32_t dwFunID) {
    for (const MenuFunction& f : kMenu)
        if (f.dwFunID == dwFunID && f.opens == kTop) return &f;
    return nullptr;
}

}  // namespace

std::span<const MenuFunction> FunctionMenu() {
    return kMenu;
}

// Checks run in this order: macro, single or combo key, fire, menu table, then a raw code. A
// missing macro is written as its ID in six hex digits. Fire writes key, speed and count from
// stFire[2], [1] and [0]. A media entry gets the "media " prefix: 0x04000022 gives "media
// play-pause". Keyboard-category IDs skip the menu table, and an ID not in the table becomes
// "0x%08x", such as "0x00000012".
std::string AssignmentWords(const KeyAssignment& a, const MacroListType& macros) {
    const uint32_t category = FunCategory(a.dwFunID);
    if (a.dwFunID == kFunMacro) {
        const MacroRecord* macro = FindMacro(macros, a.dwMacroID);
        return "macro " +
               (macro ? platform::ToUtf8(FieldText(macro->Name)) : Hex("0x%06x", a.dwMacroID));
    }
    if (a.dwFunID == kFunSingleKey || a.dwFunID == kFunComboKey)
        return "key " + ComboWords(a.stCombo[0], a.stCombo[1], a.stCombo[2]);
    if (a.dwFunID == kFunFireKey)
        return "fire " + FireKeyWord(a.stFire[2]) + " " + std::to_string(a.stFire[1]) + " " +
               std::to_string(a.stFire[0]);
    if (const MenuFunction* f = MenuFunctionOf(a.dwFunID); f && category != kCatKeyboard)
        return (f->parent == MenuGroup::Media ? "media " : "") + std::string(f->word);
    return Hex("0x%08x", a.dwFunID);
}

// *out is written only on success. Every failure sets *error and returns false.
bool ParseAssignmentWords(const std::vector<std::string>& words, const AssignmentWordsRules& rules,
                          KeyAssignment* out, std::string* error) {
    KeyAssignment a{};
    if (words.empty() || words[0].empty()) {
        *error = "no function is given";
        return false;
    }
    const std::string& first = words[0];
    const size_t rest = words.size() - 1;
    // Requires exactly count words after the first; otherwise what becomes the error.
    auto needs = [&](size_t count, const char* what) {
        if (rest == count) return true;
        *error = std::string(what);
        return false;
    };

    uint32_t raw = 0;
    const MenuFunction* named = nullptr;
    // Media names are looked up only among media entries, so "media mute" works while "mute" alone
    // falls to the last branch and fails there.
    if (SameWord(first, "media")) {
        if (!needs(1, "media takes the name of one multimedia key")) return false;
        for (const MenuFunction& f : kMenu)
            if (f.parent == MenuGroup::Media && NamesFunction(f, words[1])) named = &f;
        if (!named) {
            *error = "'" + words[1] + "' is no multimedia key of the menu";
            return false;
        }
        a.dwFunID = named->dwFunID;
    } else if (SameWord(first, "key") || SameWord(first, platform::ToUtf8(TextTable.tc_combokey))) {
        if (rest == 0) {
            *error = "key takes a key combination, such as ctrl+shift+k";
            return false;
        }
        uint8_t combo[3];
        if (!ParseComboWords(Joined(words, 1), combo, error)) return false;
        std::memcpy(a.stCombo, combo, sizeof combo);
        a.dwFunID = combo[0] != 0 ? kFunComboKey : kFunSingleKey;
    } else if (SameWord(first, "fire") || SameWord(first, platform::ToUtf8(TextTable.tc_fire))) {
        if (!needs(3, "fire takes a key, a speed and a count, such as fire a 5 1")) return false;
        const uint8_t key = FireKeyOfWord(words[1]);
        // The words run key, speed, count, but the values are checked speed, count, key, so the
        // message matches the dialog's order.
        const int speed = Number(words[2], kMinFireSpeed, kMaxFireValue);
        const int count = Number(words[3], kMinFireCount, kMaxFireValue);
        // The fire key dialog's own messages, in its order.
        if (speed < 0) {
            *error = "The value of speed is invalid";
            return false;
        }
        if (count < 0) {
            *error = "The value of count is invalid";
            return false;
        }
        if (key == 0) {
            *error = "The value of key is invalid";
            return false;
        }
        // Stored in reverse word order (count, speed, key), the layout AssignmentWords reads back.
        a.stFire[0] = uint8_t(count);
        a.stFire[1] = uint8_t(speed);
        a.stFire[2] = key;
        a.dwFunID = kFunFireKey;
    } else if (SameWord(first, "macro") || SameWord(first, platform::ToUtf8(TextTable.tc_msg25))) {
        if (rest == 0) {
            *error = "macro takes the name of a macro";
            return false;
        }
        // findMacro may write its own message to *error. Without a findMacro rule no macro can be
        // found, and the default message is used only when *error is still empty.
        const MacroRecord* macro =
            rules.findMacro ? rules.findMacro(Joined(words, 1), error) : nullptr;
        if (!macro) {
            if (error->empty()) *error = "there is no macro " + Joined(words, 1);
            return false;
        }
        a.dwFunID = kFunMacro;
        a.dwMacroID = macro->Id;
    } else if (RawFunction(first, &raw)) {
        if (!needs(0, "a function code takes nothing more")) return false;
        const uint32_t category = FunCategory(raw);
        if (raw == 0 || FunctionKindOf(raw) != FunctionKind::Known) {
            *error = Hex("0x%08x", raw) + " is no function the mouse has a code for";
            return false;
        }
        if (category == kCatKeyboard || category == kCatMacro || raw == kFunFireKey) {
            *error =
                Hex("0x%08x", raw) + " needs more than its code: give it as key, fire or macro";
            return false;
        }
        a.dwFunID = raw;
    } else {
        // A name of several words ("middle click"), else its first word alone.
        auto functionNamed = [](std::string_view name) -> const MenuFunction* {
            for (const MenuFunction& f : kMenu)
                if (f.parent != MenuGroup::Media && f.opens == kTop && f.dwFunID != kFunFireKey &&
                    f.dwFunID != kFunComboKey && NamesFunction(f, name))
                    return &f;
            return nullptr;
        };
        named = functionNamed(Joined(words, 0));
        if (!named) {
            // Gives a sharper error when only the first word names a function: "left-click now"
            // reports "'left-click' takes nothing more".
            if (functionNamed(first)) {
                *error = "'" + first + "' takes nothing more";
                return false;
            }
            *error = "'" + Joined(words, 0) + "' is no function of the menu";
            return false;
        }
        a.dwFunID = named->dwFunID;
    }
    // Checked after every branch, so a raw code or a menu word for the key mode switch is refused
    // alike while the rule is off.
    if (a.dwFunID == kFunKeyModeSwitch && !rules.keyModeSwitch) {
        *error = "the key mode switch is not offered (the option MDSW of cfg.ini is 0)";
        return false;
    }
    *out = a;
    return true;
}

// Any function other than left-click is refused unless some other slot in the same mode holds
// left-click, whatever this slot holds now. A mode with no left-click at all therefore accepts
// only left-click.
AssignResult AssignKey(ProfileData& profile, int mode, int slot, KeyAssignment a) {
    auto& keys = profile.Key;
    if (a.dwFunID != kFunLeftClick) {
        bool otherLeftClick = false;
        for (int j = 0; j < kAssignableKeys; ++j)
            if (j != slot && keys[mode][j].dwFunID == kFunLeftClick) otherLeftClick = true;
        if (!otherLeftClick) return AssignResult::LastLeftClick;
    }
    // The matrix position always comes from the default table for the slot, replacing whatever the
    // caller set.
    a.MatrixPos = DefaultKeyTable[slot].MatrixPos;
    // The key mode switch is written into every mode's table and then returns; the switch-clearing
    // step below is skipped.
    if (a.dwFunID == kFunKeyModeSwitch) {
        // The key mode switch is the same key in every key mode.
        for (auto& table : keys)
            table[slot] = a;
        return AssignResult::Assigned;
    }
    // A slot that held the switch in any mode goes back to its default in every mode before the
    // new assignment lands in this mode, so no other mode keeps a stray switch.
    bool wasSwitch = false;
    for (const auto& table : keys)
        wasSwitch = wasSwitch || table[slot].dwFunID == kFunKeyModeSwitch;
    if (wasSwitch)
        for (auto& table : keys)
            table[slot] = DefaultKeyTable[slot];
    keys[mode][slot] = a;
    const KeyAssignment& stored = keys[mode][slot];
    uint32_t combo = 0;
    std::memcpy(&combo, stored.stCombo, sizeof combo);
    Log("pFile->Key[%d][%d]: dwFunID=0x%x, dwMacroID=0x%08x, stCombo=0x%08x", mode, slot,
        stored.dwFunID, stored.dwMacroID, combo);
    return AssignResult::Assigned;
}

// Checks all modes and slots. A macro-category slot whose macro ID is not found goes back to that
// slot's default. The result tells whether anything changed.
bool RemoveMissingMacros(ProfileData& profile, const MacroListType& macros) {
    bool changed = false;
    for (auto& table : profile.Key)
        for (int i = 0; i < kAssignableKeys; ++i)
            if (FunCategory(table[i].dwFunID) == kCatMacro &&
                !FindMacro(macros, table[i].dwMacroID)) {
                table[i] = DefaultKeyTable[i];
                changed = true;
            }
    return changed;
}

}  // namespace velmar
