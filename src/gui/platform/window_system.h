#pragma once
// What the window system lets the program know about where things are. X11 (and Qt's offscreen
// platform) tells where every window and the pointer are and lets a program place its own
// top-level windows. Wayland does neither: the compositor places top-level windows, a popup is
// placed relative to its parent window, and there is no global pointer position to ask for.
#include <QPoint>
#include <optional>

namespace velmar::platform {

// Whether the program talks to a Wayland compositor (Qt's wayland platform, in any of its forms).
bool OnWayland();
// True where the program may move its top-level windows and knows where they stand on the screen:
// everywhere but on Wayland.
bool WindowPositionsKnown();
// Tests: pretend one answer or the other; nullopt gives the real one back.
void OverrideWindowPositionsKnown(std::optional<bool> known);

// The pointer's position in global coordinates: the window system's own answer where it has one,
// else where the last mouse event that reached one of the program's windows took place (in the
// coordinates Qt gives the program's windows, so mapFromGlobal of any of them works with it).
QPoint PointerPosition();
// The global position of the last mouse button press in any of the program's windows: the event
// that opened whatever is opening now. Empty before the first press.
std::optional<QPoint> LastPressPosition();

}  // namespace velmar::platform
