#pragma once
// The program's top-level windows by title, for code that must find a window it does not own
// (the apply worker finds the progress dialog, a second copy of the program the main window).
// Thread-safe: a worker may look a window up and post to it while the user-interface thread
// creates and destroys windows.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_message.h"

namespace velmar::platform {

// Records the window under its title, replacing an earlier title of the same window.
void RegisterTopLevelWindow(QWidget* window, std::u16string title);
// Forgets the window; windows call this before they are destroyed.
void UnregisterTopLevelWindow(QWidget* window);

// The most recently registered window with exactly this title, or null.
QPointer<QWidget> FindWindowByTitle(std::u16string_view title);
// The core's handle of the most recently registered window with this title (the window-message
// seam of the device link and the apply sequence), or 0. Safe from any thread.
WindowHandle FindWindowHandleByTitle(std::u16string_view title);
// Posts a message to the window with this title. The registry stays locked while posting, so
// the window cannot be destroyed in between. False when no such window exists.
bool PostToWindowByTitle(std::u16string_view title, uint32_t msg, uintptr_t wParam,
                         intptr_t lParam);
// True while the window is registered (the program's IsWindow).
bool IsTopLevelWindow(const QWidget* window);

}  // namespace velmar::platform
