#pragma once
// The device event thread: reads the mouse's 5-byte input reports 7 from g_hNotify and posts each
// to the receiver window as message 2027 (bytes 1 to 4 in wParam, byte 1 lowest; lParam 0).
// It waits with poll on the handle and on an eventfd that StopEventThread signals; the same event
// cuts short the pause between passes, so stopping never waits for a pause to run out.
#include <atomic>
#include <cstdint>

#include "platform/window_message.h"

namespace velmar {

class CUSBDriver;

constexpr uint32_t kMsgDeviceEvent = 2027;

// The handle of the collection that delivers input report 7, or 0. Read freely; changed only
// through SetNotifyHandle and CloseNotifyHandle, which keep the thread off a closed descriptor.
extern std::atomic<intptr_t> g_hNotify;

// Takes over a handle as g_hNotify (closing the one before) and wakes the thread to use it.
void SetNotifyHandle(intptr_t handle);
// Closes g_hNotify, if open, and sets it to 0.
void CloseNotifyHandle();

// Remembers the window that receives message 2027.
void SetEventReceiver(platform::WindowHandle window);

// Starts the thread (once; false when it could not be started).
bool StartEventThread(CUSBDriver* driver);
bool EventThreadRunning();
// Sets the stop flag, wakes the thread and waits for it to end, at most 500 milliseconds.
// Gives true.
bool StopEventThread();

}  // namespace velmar
