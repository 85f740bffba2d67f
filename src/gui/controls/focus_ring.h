#pragma once
// Keyboard focus of the skinned controls. The controls are tab stops that a mouse click never
// focuses; a control the user reached with the keyboard (Tab, Shift+Tab, a shortcut) shows a
// thin rounded ring in the skin's accent colour and takes Space, Enter and its arrow keys. Any
// mouse press ends that: the ring goes, and the keys go back to the windows' key filters as if
// no control had the focus.
#include <QPainter>
#include <QRect>
#include <span>
#include <vector>

class QFocusEvent;
class QWidget;

namespace velmar {

class KeyboardFocus {
  public:
    // Call from a control's focusInEvent and focusOutEvent: notes where the focus came from and
    // repaints the control.
    static void FocusIn(QWidget* control, const QFocusEvent* event);
    static void FocusOut(QWidget* control);
    // The focus was last moved by the keyboard and no mouse press came since.
    static bool Active();
    // Ends keyboard focus as a mouse press does (tests, and windows that take the focus back).
    static void End();
    // control has the focus, and it came from the keyboard: its ring shows and it takes its keys.
    static bool Shown(const QWidget* control);
    // Marks control as one that Space and Enter activate (buttons, swatches).
    static void SetActivatedByKeys(QWidget* control);
    // The focus widget of window takes Space and Enter from the keyboard now: then the window's
    // key filter lets those keys through to it.
    static bool FocusedControlTakesActivation(const QWidget* window);
};

// Draws the ring inside rect (the control's own coordinates).
void DrawFocusRing(QPainter& painter, const QRect& rect);

// Draws the ring over a control when it leaves scope, when the control shows it: declared right
// after the painter in paintEvent, it paints last whichever way the paint returns.
class FocusRingAtEnd {
  public:
    FocusRingAtEnd(QPainter& painter, const QWidget* control)
        : painter_(painter), control_(control) {}
    ~FocusRingAtEnd();
    FocusRingAtEnd(const FocusRingAtEnd&) = delete;
    FocusRingAtEnd& operator=(const FocusRingAtEnd&) = delete;

  private:
    QPainter& painter_;
    const QWidget* control_;
};

// Reading order of the tab stops. A container can be split into panels at x positions (its own
// coordinates); the tab stops of a panel come before those of the next, and within a panel row
// by row, left to right. A tab stop inside another child of the container (a slider's thumbs)
// goes with that child.
void SetTabColumns(QWidget* container, std::span<const int> splits);
// The tab stops of container (focus policy with Tab, enabled or not, shown or not) in reading
// order; a child that is no tab stop itself gives its own tab stops in its reading order.
std::vector<QWidget*> ReadingOrder(QWidget* container);
// Chains the tab stops of container in reading order; gives the chain.
std::vector<QWidget*> ApplyReadingTabOrder(QWidget* container);

}  // namespace velmar
