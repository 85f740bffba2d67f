#include "gui/platform/window_registry.h"

#include <mutex>
#include <vector>

#include "gui/platform/message_event.h"
#include "gui/platform/window_handle.h"

namespace velmar::platform {

namespace {
struct Entry {
    QWidget* window;
    std::u16string title;
    WindowHandle handle;  // the window's handle for the core's message seam
};
std::mutex g_mutex;
std::vector<Entry> g_windows;  // in order of registration

Entry* FindLocked(std::u16string_view title) {
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (it->title == title) return &*it;
    return nullptr;
}
}  // namespace

void RegisterTopLevelWindow(QWidget* window, std::u16string title) {
    const WindowHandle handle = AttachWindowHandle(window);
    std::lock_guard lock(g_mutex);
    std::erase_if(g_windows, [window](const Entry& e) { return e.window == window; });
    g_windows.push_back({window, std::move(title), handle});
}

void UnregisterTopLevelWindow(QWidget* window) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_windows, [window](const Entry& e) { return e.window == window; });
}

QPointer<QWidget> FindWindowByTitle(std::u16string_view title) {
    std::lock_guard lock(g_mutex);
    Entry* e = FindLocked(title);
    return e ? QPointer<QWidget>(e->window) : QPointer<QWidget>();
}

WindowHandle FindWindowHandleByTitle(std::u16string_view title) {
    std::lock_guard lock(g_mutex);
    Entry* e = FindLocked(title);
    return e ? e->handle : 0;
}

bool PostToWindowByTitle(std::u16string_view title, uint32_t msg, uintptr_t wParam,
                         intptr_t lParam) {
    std::lock_guard lock(g_mutex);
    Entry* e = FindLocked(title);
    return e && velmar::PostMessage(e->window, msg, wParam, lParam);
}

bool IsTopLevelWindow(const QWidget* window) {
    std::lock_guard lock(g_mutex);
    for (const Entry& e : g_windows)
        if (e.window == window) return true;
    return false;
}

}  // namespace velmar::platform
