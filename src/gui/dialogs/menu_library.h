#pragma once
// The program's one way to the skinned popup menus of libMenuEx.so. Without the library no
// skinned menu opens and everything else works.
#include <QPoint>
#include <cstdint>
#include <string>

#include "abi/menu_ex.h"

class QWidget;

namespace velmar {

// Loads "libMenuEx.so" by the loader's normal search and finds its three functions; true only
// when all are there, and only then the eight image paths are made. The library stays loaded.
bool LoadMenuLibrary();
// Closes any open skinned menu. Every window calls it before it acts on a press, a page switch,
// a command or message 1143.
void CloseMenu();
// Opens a menu for owner (layout 130 for the profile and function menus, 99 for the fire key and
// macro menus, 96 for the lighting menus), at position (global coordinates) or, without one,
// where the mouse press that opened it took place. The menu is a popup of owner's window.
// The choice comes back to owner as message 1143 (wParam command, lParam userValue). Gives the
// library's answer, 0 without the library.
int OpenMenu(QWidget* owner, int layout, const QPoint* position, intptr_t userValue,
             const MenuExItem* items, int count);

// Fills item i of a zeroed array: parent kMenuExTopLevel or a top-level index, a command and a
// caption cut at 39 characters.
void SetMenuItem(MenuExItem& item, uint32_t parent, uint32_t command, const std::u16string& text);

// Test and screenshot access: whether the library is loaded, and the open menu's popup windows
// (level 0 the top level, 1 the submenu), null when none.
bool MenuLibraryLoaded();
QWidget* OpenMenuPopup(int level);
// Forgets the library's functions (tests); the library itself stays loaded.
void ResetMenuLibrary();

}  // namespace velmar
