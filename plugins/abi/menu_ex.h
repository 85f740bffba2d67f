#pragma once
// libMenuEx.so: skinned two-level popup menus. The program loads it at run time and calls it
// through three C functions. A chosen item reaches the owner window as message 1143 with the
// item's command as wParam and the caller's user value as lParam.
#include <cstddef>
#include <cstdint>

extern "C" {

// One menu item, 88 bytes, packed, little-endian; callers fill an array in a zeroed buffer.
#pragma pack(push, 1)
struct MenuExItem {
    uint32_t parent;       // kMenuExTopLevel, or the array index of the item whose submenu holds it
    uint32_t command;      // wParam of message 1143
    char16_t caption[40];  // zero-terminated, at most 39 characters
};
#pragma pack(pop)
static_assert(sizeof(MenuExItem) == 88);
static_assert(offsetof(MenuExItem, command) == 4);
static_assert(offsetof(MenuExItem, caption) == 8);

struct MenuExPoint {
    int32_t x;
    int32_t y;
};

// Shows a menu and returns at once; 1 when a menu is shown, 0 when there was nothing to show.
// owner is the QWidget that gets message 1143, and the window the menu belongs to; position is the
// top-left corner in global coordinates (as the owner's mapToGlobal gives them), or null for the
// owner's own top-left corner. The eight images are the item backgrounds of the top level
// (normal, hover, pressed, spare) and of the submenus (the same four), as file paths.
typedef int (*CreateMenuExFn)(void* owner, int itemHeight, int layout, const MenuExPoint* position,
                              uint32_t textNormal, uint32_t textHover, uint32_t textDown,
                              const char16_t* image1, const char16_t* image2,
                              const char16_t* image3, const char16_t* image4,
                              const char16_t* image5, const char16_t* image6,
                              const char16_t* image7, const char16_t* image8, intptr_t userValue,
                              const uint32_t* frameColour, const MenuExItem* items, int count);
// Closes any open menu.
typedef void (*DestroyMenuExFn)();
// Kept for the program's interface; the menus need no help with messages.
typedef int (*DllPreTranslateMessageFn)(void* message);

#define MENUEX_API __attribute__((visibility("default")))
MENUEX_API int CreateMenuEx(void* owner, int itemHeight, int layout, const MenuExPoint* position,
                            uint32_t textNormal, uint32_t textHover, uint32_t textDown,
                            const char16_t* image1, const char16_t* image2, const char16_t* image3,
                            const char16_t* image4, const char16_t* image5, const char16_t* image6,
                            const char16_t* image7, const char16_t* image8, intptr_t userValue,
                            const uint32_t* frameColour, const MenuExItem* items, int count);
MENUEX_API void DestroyMenuEx();
MENUEX_API int DllPreTranslateMessage(void* message);
}

constexpr uint32_t kMenuExTopLevel = 255;
constexpr int kMenuExMaxItems = 50;
