#pragma once
// What screen readers see of the skinned controls. The controls paint themselves and keep their
// state outside Qt's own button and slider classes, so Qt's accessibility would show them as
// nameless push buttons and fillers; the interfaces here give each one its name, role, state,
// value and actions, and bring the texts the windows paint over their skin into the tree as
// static texts tied to the controls they label.
#include <QAccessible>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace velmar {

class SliderThumb;

// Puts the factory of the interfaces below in place; once per process, before the first window
// (calling it again does nothing).
void InstallAccessibleFactory();

// The role a skinned button shows: a check box for a button in check style and a push button
// otherwise, unless its window sets another (radio button, page tab, button with a menu).
void SetAccessibleRole(QWidget& control, QAccessible::Role role);

// A text a window paints over its skin, as a static text in the accessibility tree at the
// rectangle where it stands. It draws nothing and lets every mouse event through to the window.
// Its text is asked for each time (a value text changes with its control); an empty text is
// not shown. It can be the label of a control (that control's name when the control has none of
// its own) or the text of a control's value.
class PaintedText : public QWidget {
  public:
    PaintedText(QWidget* window, const QRect& rect, std::function<QString()> text);

    QString Text() const { return text_ ? text_() : QString(); }
    void SetLabelFor(QWidget* control) { labelFor_ = control; }
    QWidget* LabelFor() const { return labelFor_; }
    void SetValueOf(QWidget* control) { valueOf_ = control; }
    QWidget* ValueOf() const { return valueOf_; }

    // The painted text that labels control, or shows its value; null for none. Looked for among
    // the children of the control's parent and of that parent's parent (a slider's thumb sits
    // in its bar).
    static PaintedText* LabelOf(const QWidget* control);
    static PaintedText* ValueTextOf(const QWidget* control);

  private:
    std::function<QString()> text_;
    QWidget* labelFor_ = nullptr;
    QWidget* valueOf_ = nullptr;
};

// Adds a painted text to window; with labelFor it labels that control, with valueOf it is the
// text of that control's value. The window owns it.
PaintedText* AddPaintedText(QWidget* window, const QRect& rect, std::function<QString()> text,
                            QWidget* labelFor = nullptr, QWidget* valueOf = nullptr);

// The name a screen reader gives a control: its accessible name, else its caption, else the
// painted text that labels it, else its tooltip.
QString AccessibleNameOf(const QWidget* control);

// Moves a slider's thumb to stop the way a click on its bar at that stop does (the bar reports
// as it reports a click). Stops outside the thumb's range are limited to it.
void ClickSliderStop(SliderThumb& thumb, int stop);

}  // namespace velmar
