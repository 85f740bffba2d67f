#pragma once
// The window-message seam: numbered messages with two parameters, posted from any thread to a
// receiver that registered itself under a handle. The GUI registers its windows (their receiver
// re-posts the message into the window's event queue); tests register a recorder. A handle that
// was never registered, or was unregistered, is not a window: posting to it does nothing.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmar::platform {

using WindowHandle = uintptr_t;  // 0 is no window
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

// Called on the posting thread: a receiver must be thread-safe and must not block for long.
using MessageReceiver = std::function<void(uint32_t message, WPARAM wParam, LPARAM lParam)>;

// Registers a receiver and gives its handle (never 0).
WindowHandle RegisterWindow(MessageReceiver receiver);
// After this, messages posted to the handle are dropped. A post that is under way on another
// thread may still reach the receiver.
void UnregisterWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// Hands the message to the window's receiver. False when the handle is not a window.
bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct PostedMessage {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const PostedMessage&) const = default;
};

// A window that records what is posted to it (tests, and the command-line tool's watch).
class MessageRecorder {
  public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    WindowHandle handle() const { return handle_; }
    std::vector<PostedMessage> messages() const;
    // Waits until at least count messages arrived or the time (real milliseconds) is up; gives
    // the messages recorded so far.
    std::vector<PostedMessage> WaitFor(size_t count, uint32_t timeoutMs) const;

  private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable arrived;
        std::vector<PostedMessage> messages;
    };
    std::shared_ptr<State> state_;
    WindowHandle handle_ = 0;
};

}  // namespace velmar::platform
