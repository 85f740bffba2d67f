#pragma once
// The window message as it crosses from the menu library to the program: a MessageEvent
// (message number, wParam, lParam) posted with QCoreApplication::postEvent, which is safe from
// any thread. The event type is fixed, not registered at run time, because the program and the
// menu library (a separate shared object) post and receive the same events. This is the one
// interface header that uses Qt: both of its sides are Qt code.
#include <QEvent>
#include <cstdint>

namespace velmar {

// The menu library's choice: wParam the item's command, lParam the caller's value.
constexpr uint32_t kMsgMenuChoice = 1143;

class MessageEvent : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x7E1);

    MessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(kType), msg(msg), wParam(wParam), lParam(lParam) {}

    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

}  // namespace velmar
