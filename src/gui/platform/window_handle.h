#pragma once
// Windows as targets of the core's window-message seam. The device event thread and the apply
// worker post to a platform::WindowHandle; a window attached here receives those messages as
// MessageEvents on the user-interface thread, in the order they were posted. The handle is
// released when the window is destroyed; later posts to it are dropped.
#include "platform/window_message.h"

class QWidget;

namespace velmar::platform {

// The window's handle, made on first use. Call on the user-interface thread.
WindowHandle AttachWindowHandle(QWidget* window);

}  // namespace velmar::platform
