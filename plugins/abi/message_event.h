#pragma once
// The window message as it crosses from the menu library to the program: a MessageEvent
// (message number, wParam, lParam) posted with QCoreApplication::postEvent, which is safe from
// any thread. The event type is fixed, not registered at run time, because the program and the
// menu library (a separate shared object) post and receive the same events. This is the one
// interface header that uses Qt: both of its sides are Qt code.
#include <QEvent>
#include <cstdint>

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

// The program's own messages.
constexpr uint32_t kMsgKeyEvent = 1034;
constexpr uint32_t kMsgApplyProgress = 1067;
constexpr uint32_t kMsgTrayNotify = 1132;
constexpr uint32_t kMsgMenuChoice = 1143;

// Dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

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
