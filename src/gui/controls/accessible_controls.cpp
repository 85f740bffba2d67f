/*
 * Gives Qt accessibility interfaces to the skinned buttons, colour swatches, slider thumbs and
 * bars, and to the painted texts. CreateInterface, registered once by InstallAccessibleFactory,
 * picks an interface by the widget's dynamic type, and each interface reads name, state and value
 * from its widget anew at each request. A painted text is tied to a control through its LabelFor
 * or ValueOf pointer, and FindPainted looks for it among the control's parent and grandparent; the
 * label relations and AccessibleNameOf both rely on that search. Actions that may open a modal
 * dialog are queued so the screen reader's request returns first, and slider moves go through
 * ClickSliderStop, which sends the bar a synthetic press and release.
 */
#include "gui/controls/accessible_controls.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <cstdlib>

#include "gui/controls/colour_swatch.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/png_slider.h"

namespace velmar {

namespace {

// Dynamic property written by SetAccessibleRole as an int; AccessibleButton::role reads it before
// falling back to the check-style default.
constexpr char kRoleProperty[] = "velmarAccessibleRole";

using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// The painted text that labels control, as the relation screen readers follow.
Relations LabelRelations(const QWidget* control, QAccessible::Relation match) {
    Relations relations;
    // A request for any relation other than Label returns at once, without searching the parents'
    // children.
    if (!(match & QAccessible::Label)) return relations;
    if (PaintedText* label = PaintedText::LabelOf(control))
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            relations.append({iface, QAccessible::Label});
    return relations;
}

// Runs a click after the caller has returned: a click may open a modal dialog, whose loop must
// not run inside the screen reader's request (the request would wait for the dialog to close).
void ClickLater(QAbstractButton* button) {
    // Queued, so the lambda runs from the event loop after the accessibility call has returned.
    // The QPointer turns a button deleted meanwhile into a skipped click, and a button disabled or
    // hidden by then is not clicked either.
    QMetaObject::invokeMethod(
        button,
        [button = QPointer<QAbstractButton>(button)] {
            if (button && button->isEnabled() && button->isVisible()) button->click();
        },
        Qt::QueuedConnection);
}

// Roles that report a checked state; PageTab is included so a tab whose button is checked reads as
// both checked and selected.
bool IsCheckRole(QAccessible::Role role) {
    return role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
           role == QAccessible::PageTab;
}

// ---- skinned buttons ----

// A control named as its window names it (AccessibleNameOf), labelled by the painted texts tied
// to it, with a value each kind of control gives in its own way.
class AccessibleNamedControl : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return AccessibleNameOf(widget());
            case QAccessible::Value:
                return ValueText();
            case QAccessible::Description:
                return widget()->accessibleDescription();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    Relations relations(QAccessible::Relation match) const override {
        // Qt's own relations followed by the painted text found to label this widget.
        return QAccessibleWidget::relations(match) + LabelRelations(widget(), match);
    }

  protected:
    // An empty string means the control reports no value.
    virtual QString ValueText() const = 0;
};

class AccessibleButton : public AccessibleNamedControl {
  public:
    explicit AccessibleButton(CPngBtn* button) : AccessibleNamedControl(button) {}

    CPngBtn* Button() const { return static_cast<CPngBtn*>(widget()); }

    QAccessible::Role role() const override {
        const QVariant set = widget()->property(kRoleProperty);
        // A role set by the window takes precedence over the one derived from the button's check
        // style.
        if (set.isValid()) return static_cast<QAccessible::Role>(set.toInt());
        return Button()->CheckStyle() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (IsCheckRole(role())) {
            s.checkable = true;
            s.checked = Button()->GetCheck();
            if (role() == QAccessible::PageTab) {
                s.selectable = true;
                s.selected = Button()->GetCheck();
            }
        } else {
            // A button that is not in a check role but is latched by GetCheck still reads as
            // pressed.
            s.pressed = Button()->isDown() || Button()->GetCheck();
        }
        // ButtonMenu only comes from SetAccessibleRole, since role() otherwise yields CheckBox or
        // Button.
        if (role() == QAccessible::ButtonMenu) s.hasPopup = true;
        return s;
    }

    // A button named by its window shows what it is set to in its caption (the function of a
    // mouse button, a lighting option).
    QString ValueText() const override {
        const QString own = widget()->accessibleName();
        const QString& caption = Button()->Caption();
        // Example: accessible name "Left button" with caption "Back" gives the value "Back". With
        // no accessible name the caption already serves as the name through AccessibleNameOf, so
        // the value is empty; it is also empty when caption and name are equal.
        return !own.isEmpty() && caption != own ? caption : QString();
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            const QAccessible::Role r = role();
            if (IsCheckRole(r))
                names << toggleAction() << pressAction();
            else if (r == QAccessible::ButtonMenu)
                names << pressAction() << showMenuAction();
            else
                names << pressAction();
        }
        // A disabled button offers only the base class's actions.
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        // All three action names lead to the same click; the button's own click handling decides
        // between toggling and opening a menu.
        if (name == pressAction() || name == toggleAction() || name == showMenuAction())
            ClickLater(Button());
        else
            QAccessibleWidget::doAction(name);
    }

    // No keyboard shortcuts are advertised for any action.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// ---- colour swatches ----

class AccessibleSwatch : public AccessibleNamedControl {
  public:
    explicit AccessibleSwatch(CColorDlg* swatch)
        : AccessibleNamedControl(swatch, QAccessible::Button) {}

    CColorDlg* Swatch() const { return static_cast<CColorDlg*>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Pressing opens the colour chooser, so the swatch always reports a popup.
        s.hasPopup = true;
        return s;
    }

    QString ValueText() const override {
        // Reported as "#RRGGBB" in upper case, for example "#FF8000".
        return ColorFromRef(Swatch()->colour).name(QColor::HexRgb).toUpper();
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        // Other action names go to the base class before the enabled check, so only the press
        // action depends on the swatch being enabled.
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (!widget()->isEnabled()) return;
        // As a click's release does, after the request has returned (the chooser is modal).
        QMetaObject::invokeMethod(
            widget(),
            [swatch = QPointer<CColorDlg>(Swatch())] {
                if (swatch && swatch->isEnabled() && swatch->isVisible()) swatch->ChooseColour();
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// ---- sliders ----

// A slider is a thumb, the widget that takes the keyboard focus; its bar is the group of its
// thumb or thumbs, and the bar's name and painted texts are the thumbs'.
class AccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit AccessibleSlider(SliderThumb* thumb)
        : QAccessibleWidget(thumb, QAccessible::Slider), thumb_(thumb) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // Screen readers read and set numeric values through this object; every other interface
        // type is answered by the base class.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QWidget* bar = Bar();
        if (bar) {
            // The thumb takes on its bar's state: focus on the bar counts as focus on the thumb,
            // and a disabled bar disables the thumb as well.
            s.focusable = s.focusable || bar->focusPolicy() != Qt::NoFocus;
            s.focused = s.focused || bar->hasFocus();
            s.disabled = s.disabled || !bar->isEnabled();
        }
        s.focusable = s.focusable || thumb_->focusPolicy() != Qt::NoFocus;
        s.focused = s.focused || thumb_->hasFocus();
        // The second thumb of a two-thumb slider moves with the first until they are separate.
        if (auto* ex = dynamic_cast<CPngHSliderBarEx*>(bar))
            if (!ex->Separate() && &ex->Thumb2() == thumb_) s.invisible = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return Name();
            case QAccessible::Value: {
                // The value comes from the first source that gives a non-empty text: the painted
                // value of the thumb, then that of the bar, and finally the thumb's raw current
                // value as a number.
                if (PaintedText* shown = PaintedText::ValueTextOf(thumb_))
                    if (const QString text = shown->Text(); !text.isEmpty()) return text;
                if (PaintedText* shown = PaintedText::ValueTextOf(Bar()))
                    if (const QString text = shown->Text(); !text.isEmpty()) return text;
                return QString::number(thumb_->CurrentValue());
            }
            case QAccessible::Description:
                return widget()->accessibleDescription();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    Relations relations(QAccessible::Relation match) const override {
        // Labels are looked up for the bar, not the thumb, since a window ties its painted labels
        // to the bar.
        return QAccessibleWidget::relations(match) + LabelRelations(Bar(), match);
    }

    QStringList actionNames() const override {
        QStringList names;
        // state().disabled includes a disabled bar, so the thumb of a disabled bar offers no step
        // actions.
        if (!state().disabled) names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (state().disabled) return;
        if (name == increaseAction())
            Step(+1);
        else if (name == decreaseAction())
            Step(-1);
        else if (name == setFocusAction() && thumb_->focusPolicy() == Qt::NoFocus && Bar() &&
                 Bar()->focusPolicy() != Qt::NoFocus)
            Bar()->setFocus(Qt::OtherFocusReason);
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The values are the stops' values where they grow with the stops (DPI, rates, times),
    // else the stop numbers.
    QVariant currentValue() const override {
        // ByValue chooses the unit shared by the current, minimum, maximum and step values, so all
        // four always agree.
        return ByValue() ? thumb_->CurrentValue() : thumb_->CurrentStop();
    }
    QVariant minimumValue() const override {
        return ByValue() ? thumb_->ValueOfStop(thumb_->Minimum()) : thumb_->Minimum();
    }
    QVariant maximumValue() const override {
        return ByValue() ? thumb_->ValueOfStop(thumb_->Maximum()) : thumb_->Maximum();
    }
    QVariant minimumStepSize() const override {
        // Smallest gap between neighbouring stop values. Example: values 400, 800, 1600 give gaps
        // 400 and 800, so 400. A single stop never enters the loop, leaves step at 0 and reports
        // 1.
        if (!ByValue()) return 1;
        int step = 0;
        for (int s = thumb_->Minimum(); s < thumb_->Maximum(); ++s) {
            const int d = thumb_->ValueOfStop(s + 1) - thumb_->ValueOfStop(s);
            if (step == 0 || d < step) step = d;
        }
        return std::max(step, 1);
    }
    // Goes to the stop nearest the value, as a click there does.
    void setCurrentValue(const QVariant& value) override {
        // Ties keep the lower stop because the comparison is strict. Example: values 400, 800,
        // 1600 with 600 wanted leave 400 (both are 200 away); 1000 wanted picks 800.
        if (state().disabled) return;
        const int wanted = value.toInt();
        int best = thumb_->Minimum();
        for (int s = thumb_->Minimum(); s <= thumb_->Maximum(); ++s) {
            const int v = ByValue() ? thumb_->ValueOfStop(s) : s;
            const int b = ByValue() ? thumb_->ValueOfStop(best) : best;
            if (std::abs(v - wanted) < std::abs(b - wanted)) best = s;
        }
        ClickSliderStop(*thumb_, best);
    }

  private:
    // The bar is the thumb's parent widget and may be null; state() checks for that.
    QWidget* Bar() const { return thumb_->parentWidget(); }

    QString Name() const {
        const QString own = widget()->accessibleName();
        if (!own.isEmpty()) return own;
        QString name = AccessibleNameOf(Bar());
        // A two-thumb bar whose thumbs move apart names them by axis: "Sensitivity" becomes
        // "Sensitivity X" for the first thumb and "Sensitivity Y" for Thumb2.
        if (auto* ex = dynamic_cast<CPngHSliderBarEx*>(Bar()); ex && ex->Separate())
            name += &ex->Thumb2() == thumb_ ? QStringLiteral(" Y") : QStringLiteral(" X");
        return name;
    }

    bool ByValue() const {
        // True only for a non-empty table whose values strictly rise from Minimum to Maximum.
        // Example: 400, 800, 800 is not strictly rising, so stop numbers are used instead.
        if (thumb_->ValueTable().empty()) return false;
        for (int s = thumb_->Minimum(); s < thumb_->Maximum(); ++s)
            if (thumb_->ValueOfStop(s + 1) <= thumb_->ValueOfStop(s)) return false;
        return true;
    }

    void Step(int direction) {
        // Clamped to the range, and no click is sent when the thumb already sits at that end.
        const int stop =
            std::clamp(thumb_->CurrentStop() + direction, thumb_->Minimum(), thumb_->Maximum());
        if (stop != thumb_->CurrentStop()) ClickSliderStop(*thumb_, stop);
    }

    SliderThumb* thumb_;
};

// A slider's bar: the group of its thumbs. A one-thumb bar's thumb carries its name; a
// two-thumb bar's is the name of the pair.
class AccessibleSliderGroup : public QAccessibleWidget {
  public:
    explicit AccessibleSliderGroup(SliderBarBase* bar)
        : QAccessibleWidget(bar, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        // Only a two-thumb bar gets a name; a one-thumb bar returns an empty name so its name is
        // read once, from its thumb.
        if (t == QAccessible::Name)
            return dynamic_cast<CPngHSliderBarEx*>(widget()) ? AccessibleNameOf(widget())
                                                             : QString();
        return QAccessibleWidget::text(t);
    }
    Relations relations(QAccessible::Relation match) const override {
        return QAccessibleWidget::relations(match) + LabelRelations(widget(), match);
    }
};

// ---- painted texts ----

class AccessiblePaintedText : public QAccessibleWidget {
  public:
    explicit AccessiblePaintedText(PaintedText* text)
        : QAccessibleWidget(text, QAccessible::StaticText) {}

    PaintedText* Painted() const { return static_cast<PaintedText*>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A painted text whose current text is empty is marked invisible.
        if (Painted()->Text().isEmpty()) s.invisible = true;
        s.readOnly = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return Painted()->Text();
        return QAccessibleWidget::text(t);
    }

    Relations relations(QAccessible::Relation match) const override {
        Relations relations = QAccessibleWidget::relations(match);
        // The reverse of the Label relation: the painted text points to the control it labels.
        if (match & QAccessible::Labelled)
            if (QWidget* control = Painted()->LabelFor())
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control))
                    relations.append({iface, QAccessible::Labelled});
        return relations;
    }
};

QAccessibleInterface* CreateInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // The first matching cast wins, so the order of these checks decides the interface. Any other
    // widget gets null, which leaves it to Qt's other factories and default interfaces.
    if (auto* button = dynamic_cast<CPngBtn*>(widget)) return new AccessibleButton(button);
    if (auto* swatch = dynamic_cast<CColorDlg*>(widget)) return new AccessibleSwatch(swatch);
    if (auto* thumb = dynamic_cast<SliderThumb*>(widget)) return new AccessibleSlider(thumb);
    if (auto* bar = dynamic_cast<SliderBarBase*>(widget)) return new AccessibleSliderGroup(bar);
    if (auto* text = dynamic_cast<PaintedText*>(widget)) return new AccessiblePaintedText(text);
    return nullptr;
}

// The first painted text that matches among the children of the control's parent and of that
// parent's parent, preferring one that shows a text now.
template <typename Match>
PaintedText* FindPainted(const QWidget* control, Match match) {
    PaintedText* first = nullptr;
    const QWidget* window = control ? control->parentWidget() : nullptr;
    // Searches two levels, the control's parent and then that parent's parent; a null control or
    // parent ends the loop at once.
    for (int level = 0; window && level < 2; ++level, window = window->parentWidget())
        for (QObject* child : window->children()) {
            auto* text = dynamic_cast<PaintedText*>(child);
            if (!text || !match(*text)) continue;
            // A match that shows text returns at once; the first match with empty text is kept as
            // a fallback.
            if (!text->Text().isEmpty()) return text;
            if (!first) first = text;
        }
    return first;
}

}  // namespace

void InstallAccessibleFactory() {
    // Static flag, so a second call returns before registering the factory again.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(CreateInterface);
}

void SetAccessibleRole(QWidget& control, QAccessible::Role role) {
    control.setProperty(kRoleProperty, static_cast<int>(role));
}

PaintedText::PaintedText(QWidget* window, const QRect& rect, std::function<QString()> text)
    : QWidget(window), text_(std::move(text)) {
    // Clicks pass through to the window underneath, and NoFocus keeps the text out of the tab
    // chain.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(rect);
    show();
}

PaintedText* PaintedText::LabelOf(const QWidget* control) {
    return FindPainted(control,
                       [control](const PaintedText& t) { return t.LabelFor() == control; });
}

PaintedText* PaintedText::ValueTextOf(const QWidget* control) {
    return FindPainted(control, [control](const PaintedText& t) { return t.ValueOf() == control; });
}

PaintedText* AddPaintedText(QWidget* window, const QRect& rect, std::function<QString()> text,
                            QWidget* labelFor, QWidget* valueOf) {
    auto* painted = new PaintedText(window, rect, std::move(text));
    painted->SetLabelFor(labelFor);
    painted->SetValueOf(valueOf);
    return painted;
}

QString AccessibleNameOf(const QWidget* control) {
    // The name comes from the first non-empty of: the accessible name, a CPngBtn's caption, the
    // text of the painted label, and finally the tooltip.
    if (!control) return {};
    if (QString own = control->accessibleName(); !own.isEmpty()) return own;
    if (auto* button = dynamic_cast<const CPngBtn*>(control);
        button && !button->Caption().isEmpty())
        return button->Caption();
    if (PaintedText* label = PaintedText::LabelOf(control))
        if (QString text = label->Text(); !text.isEmpty()) return text;
    return control->toolTip();
}

void ClickSliderStop(SliderThumb& thumb, int stop) {
    QWidget* bar = thumb.parentWidget();
    if (!bar) return;
    // The upper bound is taken as max(Minimum, Maximum) so that an inverted range clamps to
    // Minimum instead of breaking std::clamp's rule that the lower bound must not exceed the
    // upper.
    stop = std::clamp(stop, thumb.Minimum(), std::max(thumb.Minimum(), thumb.Maximum()));
    int y = bar->height() / 2;
    if (auto* ex = dynamic_cast<CPngHSliderBarEx*>(bar))
        y = &ex->Thumb2() == &thumb ? bar->height() - 1 : 0;
    const QPointF at(thumb.StopX(stop), y);
    const QPointF global = bar->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers each event synchronously, so the bar has handled the whole press and
    // release before this returns.
    QCoreApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
}

}  // namespace velmar
