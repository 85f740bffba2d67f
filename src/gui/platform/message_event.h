#pragma once
// Window messages in Qt. A window message is a MessageEvent posted to a window, which hands it
// to its onMessage; buttons report clicks to their owner's onCommand.
#include <QCoreApplication>
#include <QObject>
#include <cstdint>

#include "abi/message_event.h"

class QWidget;

namespace velmar {

// Standard window messages the program uses.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;  // menu command: wParam = command
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONUP = 0x0205;

// The program's own messages (those the core posts, 1067 and 2027, are named in device/).
constexpr uint32_t kMsgKeyEvent = 1034;
constexpr uint32_t kMsgTrayNotify = 1132;

// Dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Implemented by every window that takes messages and button commands.
class MessageTarget {
  public:
    virtual ~MessageTarget() = default;
    // One message; the answer is what a sender of SendMessage gets back.
    virtual intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    // A click of one of the window's skinned buttons; owners compare the sender.
    virtual void onCommand(QWidget* sender) { (void)sender; }
};

// Queues a message for the window; safe from any thread. False when there is no window.
inline bool PostMessage(QObject* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!window) return false;
    QCoreApplication::postEvent(window, new MessageEvent(msg, wParam, lParam));
    return true;
}

// Delivers a message at once on the calling (user-interface) thread and gives the answer;
// 0 when the object takes no messages.
intptr_t SendMessage(QObject* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// For a window's event(): hands a MessageEvent to the target. True when the event was one.
bool DispatchMessageEvent(MessageTarget& target, QEvent* event);

}  // namespace velmar
