#pragma once
// Keys, key combinations and macro events as scripts write them: fixed words in lower case that
// do not depend on the keyboard layout or the language of the text table ("a", "f4", "page-up",
// "right-alt", "ctrl+shift+k", "a down, 50ms, a up"), or a raw code written "0x1b". Words
// compare without regard to case, blanks, hyphens and underscores, so that the names the window
// shows ("PageUp", "L_Ctrl", "Num 0") are taken too.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/macro.h"

namespace velmar {

// A word as it compares: ASCII letters in lower case, without blanks, hyphens and underscores.
std::string WordKey(std::string_view word);
// Whether two words name the same thing.
bool SameWord(std::string_view a, std::string_view b);

// The word of a virtual-key code ("a", "f4", "num-0", "ctrl" for the left Ctrl key), or "0x%02x"
// for a code without one.
std::string KeyWord(uint8_t vk);
// The virtual-key code a word names, or a raw "0xNN" code; 0 when it names none. Only keys the
// key code table pairs with a HID usage have words, so a word always names a key the mouse can
// send; a raw code is checked by the caller.
uint8_t KeyOfWord(std::string_view word);

// The mouse buttons a fire key (0xF0 to 0xF6) or a macro (0xF0 to 0xF3) may name in place of a
// key: "left-click", "right-click", "middle-click", "back-button", "forward-button",
// "wheel-up", "wheel-down". Empty, or 0, for any other code or word.
std::string MouseButtonWord(uint8_t code);
uint8_t MouseButtonOfWord(std::string_view word);
constexpr uint8_t kFirstMouseButton = 0xF0;
constexpr uint8_t kLastMouseButton = 0xF6;
constexpr uint8_t kLastMacroMouseButton = 0xF3;

// A key combination (stCombo: modifier bits, first key, second key) as "ctrl+shift+k": the
// modifiers in the order the window shows them, then the keys.
std::string ComboWords(uint8_t modifiers, uint8_t key1, uint8_t key2);
// Reads "ctrl+shift+k", "right-alt+f4", "a+b": modifiers (either side, or both) and up to two
// keys the mouse can send, at least one of them all. False with the reason in error.
bool ParseComboWords(std::string_view text, uint8_t (&combo)[3], std::string* error);

// A macro's events as text: "a down, 50ms, a up, 10ms", each event with the pause after it.
std::string MacroEventsText(const MacroRecord& macro);
// Reads that text into events (the rest of them zero) and gives their count, or -1 with the
// reason in error. An event without a pause after it keeps the 10 ms the macro page gives it;
// pauses side by side are one pause of their sum, as the macro page joins them. A pause is a
// whole number of 10 ms up to kMaxEventDelayMs; a key is a word, a mouse button of the macro page
// or a raw device code ("0x04"); there are at most kMacroEvents events and at least one.
int ParseMacroEvents(std::string_view text, MacroEvent (&events)[kMacroEvents], std::string* error);

}  // namespace velmar
