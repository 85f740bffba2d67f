#pragma once
// The keyboard layout: which character a key gives. Key names for keys that are not named by a
// fixed text come from here. The layout is the session's keymap (the X server's when there is
// one, else the system's configured keyboard), or a built-in US layout when none can be had.
#include <string>

namespace velmar::platform {

// The character the key of a virtual-key code gives with no modifier held, or 0 when the key
// gives none. Keys are placed as on a US keyboard (the virtual-key code of a key press is taken
// from its position), so the layout decides the character.
char32_t KeyCharacter(unsigned vk);

// Chooses the layout: empty for the session's keymap, "builtin" for the built-in US table,
// anything else as an XKB layout name ("de", "fr"). The keymap is loaded on first use.
void SelectKeyboardLayout(const std::string& layout);

// Where the characters come from: "x11", "xkb:<layout>", or "builtin".
std::string KeyboardLayoutSource();

}  // namespace velmar::platform
