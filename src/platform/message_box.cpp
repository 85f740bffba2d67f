#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/utf.h"

namespace velmar::platform {

namespace {
std::mutex g_mutex;
MessageBoxHandler g_handler;

void PrintToStderr(const std::u16string& text, const std::u16string& title, MessageIcon) {
    std::string line = ToUtf8(title) + ": " + ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
}
}  // namespace

void ShowMessageBox(const std::u16string& text, const std::u16string& title, MessageIcon icon) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    // The handler may block (a real dialog waits for the user): never call it under the lock.
    if (handler)
        handler(text, title, icon);
    else
        PrintToStderr(text, title, icon);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(g_mutex);
    MessageBoxHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

}  // namespace velmar::platform
