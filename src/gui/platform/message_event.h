#pragma once
// Window messages in Qt. A window message is a MessageEvent posted to a window, which hands it
// to its onMessage; buttons report clicks to their owner's onCommand.
#include <QCoreApplication>
#include <QObject>
#include <cstdint>

#include "abi/message_event.h"

class QWidget;

namespace velmar {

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
