#include "gui/dialogs/menu_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QWidget>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "config/options.h"
#include "gui/platform/window_system.h"
#include "platform/file_read.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {

namespace {

constexpr const char* kImageFiles[8] = {"menu_nr.bmp",    "menu_ov.bmp",    "menu_ov.bmp",
                                        "menu_nr.bmp",    "menusub_nr.bmp", "menusub_ov.bmp",
                                        "menusub_ov.bmp", "menusub_nr.bmp"};

struct Library {
    void* handle = nullptr;
    DllPreTranslateMessageFn preTranslate = nullptr;
    CreateMenuExFn create = nullptr;
    DestroyMenuExFn destroy = nullptr;
    QWidget* (*popup)(int) = nullptr;
    std::u16string images[8];
};
Library g_lib;

// The library decodes the bitmaps itself, by path. One that the file opener refuses (a FIFO would
// block the decode, a device could have effects) is not handed on: that part of the menu is then
// drawn plain, as for a missing bitmap.
std::u16string ReadableOrNothing(const std::u16string& path) {
    platform::FileRead result;
    const int fd = platform::OpenFileForReading(platform::ToUtf8(path), &result);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

}  // namespace

bool LoadMenuLibrary() {
    // Beside the executable first, then the loader's own search. (The executable's run path
    // would find it too, but not when a sanitizer's dlopen stands in between.)
    if (!g_lib.handle) {
        const std::string beside = platform::ToUtf8(platform::ExeFolder()) + "libMenuEx.so";
        g_lib.handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!g_lib.handle) g_lib.handle = dlopen("libMenuEx.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_lib.handle) {
        Log("Load MenuEx err=%s", dlerror());
        return false;
    }
    g_lib.preTranslate =
        reinterpret_cast<DllPreTranslateMessageFn>(dlsym(g_lib.handle, "DllPreTranslateMessage"));
    g_lib.create = reinterpret_cast<CreateMenuExFn>(dlsym(g_lib.handle, "CreateMenuEx"));
    g_lib.destroy = reinterpret_cast<DestroyMenuExFn>(dlsym(g_lib.handle, "DestroyMenuEx"));
    g_lib.popup = reinterpret_cast<QWidget* (*)(int)>(dlsym(g_lib.handle, "MenuExPopup"));
    if (!g_lib.preTranslate || !g_lib.create || !g_lib.destroy) return false;
    for (int i = 0; i < 8; ++i)
        g_lib.images[i] = platform::ExeFolder() + u"skins/" +
                          std::u16string(kImageFiles[i], kImageFiles[i] + strlen(kImageFiles[i]));
    return true;
}

void CloseMenu() {
    if (g_lib.destroy) g_lib.destroy();
}

int OpenMenu(QWidget* owner, int layout, const QPoint* position, intptr_t userValue,
             const MenuExItem* items, int count) {
    if (!g_lib.create) return 0;
    // A menu opened without a position opens where the press that opened it took place: the
    // window system may have no pointer position to ask for (Wayland), but the press had one.
    std::optional<QPoint> at =
        position ? std::optional<QPoint>(*position) : platform::LastPressPosition();
    MenuExPoint point{};
    if (at) point = {at->x(), at->y()};
    static const uint32_t kFrameColour = 0x323232;
    std::u16string img[8];
    for (int i = 0; i < 8; ++i)
        img[i] = ReadableOrNothing(g_lib.images[i]);
    return g_lib.create(owner, 20, layout, at ? &point : nullptr, AppOptions.Menu_txt_clr_nr,
                        AppOptions.Menu_txt_clr_ov, AppOptions.Menu_txt_clr_dn, img[0].c_str(),
                        img[1].c_str(), img[2].c_str(), img[3].c_str(), img[4].c_str(),
                        img[5].c_str(), img[6].c_str(), img[7].c_str(), userValue, &kFrameColour,
                        items, count);
}

void SetMenuItem(MenuExItem& item, uint32_t parent, uint32_t command, const std::u16string& text) {
    item.parent = parent;
    item.command = command;
    const size_t n = std::min<size_t>(text.size(), 39);
    std::copy_n(text.data(), n, item.caption);
    std::fill(item.caption + n, item.caption + 40, u'\0');
}

bool MenuLibraryLoaded() {
    return g_lib.create != nullptr;
}

QWidget* OpenMenuPopup(int level) {
    return g_lib.popup ? g_lib.popup(level) : nullptr;
}

void ResetMenuLibrary() {
    CloseMenu();
    Library keep;
    keep.handle = g_lib.handle;
    g_lib = keep;
}

}  // namespace velmar
