#include "platform/window_message.h"

#include <chrono>
#include <map>

namespace velmar::platform {

namespace {
std::mutex g_mutex;
std::map<WindowHandle, std::shared_ptr<MessageReceiver>> g_windows;
WindowHandle g_next = 1;
}  // namespace

WindowHandle RegisterWindow(MessageReceiver receiver) {
    std::lock_guard lock(g_mutex);
    WindowHandle handle = g_next++;
    g_windows[handle] = std::make_shared<MessageReceiver>(std::move(receiver));
    return handle;
}

void UnregisterWindow(WindowHandle window) {
    std::lock_guard lock(g_mutex);
    g_windows.erase(window);
}

bool IsWindow(WindowHandle window) {
    std::lock_guard lock(g_mutex);
    return g_windows.count(window) != 0;
}

bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MessageReceiver> receiver;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_windows.find(window);
        if (it == g_windows.end()) return false;
        receiver = it->second;
    }
    // Outside the lock: a receiver may itself post or register.
    if (*receiver) (*receiver)(message, wParam, lParam);
    return true;
}

MessageRecorder::MessageRecorder() : state_(std::make_shared<State>()) {
    handle_ = RegisterWindow([s = state_](uint32_t message, WPARAM wParam, LPARAM lParam) {
        {
            std::lock_guard lock(s->mutex);
            s->messages.push_back({message, wParam, lParam});
        }
        s->arrived.notify_all();
    });
}

MessageRecorder::~MessageRecorder() {
    UnregisterWindow(handle_);
}

std::vector<PostedMessage> MessageRecorder::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

std::vector<PostedMessage> MessageRecorder::WaitFor(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return state_->messages.size() >= count; });
    return state_->messages;
}

}  // namespace velmar::platform
