#pragma once
// The functions a button can be given: the items of the window's function menu in its order, the
// words scripts name them by, and the rules every new assignment of a button follows, wherever it
// comes from (the button page or velmarctl).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/macro.h"
#include "model/profile.h"
#include "text/text_table.h"

namespace velmar {

// Function identities the rules name.
constexpr uint32_t kFunLeftClick = 0x01000011;
constexpr uint32_t kFunKeyModeSwitch = 0x080000AB;
constexpr uint32_t kFunFireKey = 0x080000A4;
constexpr uint32_t kFunSingleKey = 0x020000A0;
constexpr uint32_t kFunComboKey = 0x020000A1;
constexpr uint32_t kFunMacro = 0x05000000;

// The keys the button page offers (the mouse has at most eight programmable ones).
constexpr int kAssignableKeys = 8;

// The fire key's limits, as its dialog checks them.
constexpr int kMinFireSpeed = 5;
constexpr int kMinFireCount = 1;
constexpr int kMaxFireValue = 255;

// Where an item of the function menu stands.
enum class MenuGroup { Top, Dpi, Media, Macros };

struct MenuFunction {
    uint32_t dwFunID;  // for an item that opens a submenu, that submenu's bare category
    std::u16string TextTableData::*label;
    MenuGroup parent;  // Top, or the submenu that holds it
    MenuGroup opens;   // the submenu the item opens; Top for a function
    // How scripts name the function; for media keys the word after "media". Null for the
    // submenus.
    const char* word;
};

// The fixed items of the function menu in the menu's order: the top-level items (the key mode
// switch among them, offered only with the option MDSW), then the multimedia submenu, then the
// DPI submenu. The macros of the macro list follow them in the menu.
std::span<const MenuFunction> FunctionMenu();

// What an assignment is, in the words `velmarctl set button` takes and `velmarctl profiles`
// prints: "left-click", "dpi-up", "media mute", "key ctrl+shift+k", "fire a 5 1", "macro NAME",
// and "0x%08x" for a function the menu does not offer. A macro that the list lacks is
// "macro 0x%06x".
std::string AssignmentWords(const KeyAssignment& assignment, const MacroListType& macros);

struct AssignmentWordsRules {
    bool keyModeSwitch = false;  // the option MDSW: the menu offers the key mode switch
    // The macro a name stands for (names compare without regard to case), or null with the
    // reason in error.
    std::function<const MacroRecord*(std::string_view name, std::string* error)> findMacro;
};

// The assignment that words name: a function of the menu by its word or by the label the menu
// shows, "media NAME", "key COMBO", "fire KEY SPEED COUNT" (KEY a key or a mouse button, SPEED 5
// to 255, COUNT 1 to 255), "macro NAME", or a raw function identity "0x01000011" of a function
// the mouse has a code for and that needs nothing more. Fills out (all other fields zero) and
// gives true, or false with the reason in error.
bool ParseAssignmentWords(const std::vector<std::string>& words, const AssignmentWordsRules& rules,
                          KeyAssignment* out, std::string* error);

// How an assignment of a button went.
enum class AssignResult {
    Assigned,
    // Refused: the last key of the key mode with the left click would lose it (tc_msg1).
    LastLeftClick,
};

// Gives key slot `slot` (0 to 7) of key mode `mode` (0 to 2) the assignment, by the button
// page's rules: the left click stays on one key of the key mode at least; the matrix position
// is the slot's own from the default key table; the key mode switch is the same key in every key
// mode, and a slot that held it gets its default function back in every key mode before it takes
// another function.
AssignResult AssignKey(ProfileData& profile, int mode, int slot, KeyAssignment assignment);

// Every key that names a macro the list does not hold gets its default function back, in every
// key mode. True when a key changed.
bool RemoveMissingMacros(ProfileData& profile, const MacroListType& macros = MacroList);

}  // namespace velmar
