// What screen readers get from the skinned controls: role, state, name, value and actions of
// the buttons, sliders and colour swatches, and the painted texts that label them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <vector>

#include "gui/controls/accessible_controls.h"
#include "gui/controls/colour_swatch.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/png_slider.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

using test::Received;

// Qt builds this interface through the factory that SetUp installs, so the skinned controls answer
// with their own roles, states and actions.
QAccessibleInterface* Iface(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// Returns an empty list for an interface without an action interface, so a test can check that an
// action is absent without a null check.
QStringList Actions(QAccessibleInterface* iface) {
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

void Act(QAccessibleInterface* iface, const QString& name) {
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(name);
}

class AccessibleControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The factory must be installed before any control's interface is queried, or the controls
        // would get Qt's default interfaces.
        InstallAccessibleFactory();
        owner_.resize(400, 120);
        owner_.show();
    }
    std::vector<Received> Reports() {
        // Several rounds of event processing let reports that are posted while a posted event is
        // handled arrive too, before the messages are taken.
        for (int i = 0; i < 4; ++i)
            test::ProcessEvents();
        auto got = owner_.messages;
        // Clearing makes each call return only what arrived since the previous call, so one step's
        // reports can be compared on their own.
        owner_.messages.clear();
        return got;
    }
    test::RecordingWindow owner_;
};

TEST_F(AccessibleControlsTest, ButtonRoleAndCheckedStateFollowItsStyleAndCheck) {
    struct Case {
        bool checkStyle;
        bool setRole;
        QAccessible::Role role;
        bool checkable;
    };
    // Check style alone gives CheckBox. A role set with SetAccessibleRole replaces the default,
    // and a checkable role keeps exposing the check state. ButtonMenu without check style stays
    // uncheckable, like a plain Button.
    const Case cases[] = {
        {false, false, QAccessible::Button, false},    {true, false, QAccessible::CheckBox, true},
        {true, true, QAccessible::RadioButton, true},  {true, true, QAccessible::PageTab, true},
        {false, true, QAccessible::ButtonMenu, false},
    };
    for (const Case& c : cases) {
        CPngBtn button(&owner_);
        button.SetCheckStyle(c.checkStyle);
        if (c.setRole) SetAccessibleRole(button, c.role);
        button.show();
        QAccessibleInterface* iface = Iface(&button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role) << int(c.role);
        EXPECT_EQ(bool(iface->state().checkable), c.checkable) << int(c.role);
        EXPECT_FALSE(iface->state().checked) << int(c.role);
        // For the two uncheckable cases SetCheck must not show as checked; only PageTab also
        // reports its checked state as selected.
        button.SetCheck(true);
        EXPECT_EQ(bool(iface->state().checked), c.checkable) << int(c.role);
        EXPECT_EQ(bool(iface->state().selected), c.role == QAccessible::PageTab) << int(c.role);
        // Focusable and focused come from the widget, whatever makes it a tab stop.
        button.setFocusPolicy(Qt::NoFocus);
        EXPECT_FALSE(iface->state().focusable);
        button.setFocusPolicy(Qt::StrongFocus);
        EXPECT_TRUE(iface->state().focusable);
        button.setEnabled(false);
        EXPECT_TRUE(iface->state().disabled);
        // The filter runs over the action names: a disabled button offers no press action at all.
        EXPECT_TRUE(Actions(iface).filter(QAccessibleActionInterface::pressAction()).isEmpty());
    }
}

TEST_F(AccessibleControlsTest, ButtonNameComesFromItsOwnNameCaptionLabelOrTooltip) {
    CPngBtn button(&owner_);
    button.setGeometry(10, 10, 18, 18);
    button.show();
    QAccessibleInterface* iface = Iface(&button);
    // With no tooltip, label, caption or accessible name, the name is empty.
    EXPECT_EQ(iface->text(QAccessible::Name), QString());

    button.SetToolTip(QStringLiteral("tip"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("tip"));

    QString shown = QStringLiteral("Enhance pointer precision");
    // The fourth argument ties the painted text to the button as its label. The lambda is read on
    // every query, so changing shown changes what the label and the button report.
    PaintedText* label = AddPaintedText(
        &owner_, QRect(36, 10, 200, 18), [&shown] { return shown; }, &button);
    EXPECT_EQ(iface->text(QAccessible::Name), shown);
    // The label is a static text tied to the button both ways.
    QAccessibleInterface* labelIface = Iface(label);
    EXPECT_EQ(labelIface->role(), QAccessible::StaticText);
    EXPECT_EQ(labelIface->text(QAccessible::Name), shown);
    const auto labelledBy = iface->relations(QAccessible::Label);
    ASSERT_EQ(labelledBy.size(), 1);
    EXPECT_EQ(labelledBy[0].first->object(), label);
    const auto labelFor = labelIface->relations(QAccessible::Labelled);
    ASSERT_EQ(labelFor.size(), 1);
    EXPECT_EQ(labelFor[0].first->object(), &button);
    // A text the window does not paint now is not shown.
    shown.clear();
    EXPECT_TRUE(labelIface->state().invisible);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("tip"));

    // The caption then takes the place of the tooltip as the name.
    button.SetText(QStringLiteral("Left click"), 0);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Left click"));
    // A button its window names shows its caption as its value.
    button.setAccessibleName(QStringLiteral("Button 1"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Button 1"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Left click"));
}

TEST_F(AccessibleControlsTest, PressAndToggleDoWhatAClickDoes) {
    CPngBtn push(&owner_), check(&owner_);
    check.SetCheckStyle(true);
    push.show();
    check.show();
    QAccessibleInterface* pushIface = Iface(&push);
    QAccessibleInterface* checkIface = Iface(&check);
    // A plain button offers press and a check-style button offers toggle; both end in the same
    // click report.
    EXPECT_TRUE(Actions(pushIface).contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(Actions(checkIface).contains(QAccessibleActionInterface::toggleAction()));

    Act(pushIface, QAccessibleActionInterface::pressAction());
    Act(checkIface, QAccessibleActionInterface::toggleAction());
    // The clicks come after the request has returned: a click may open a modal dialog.
    EXPECT_TRUE(owner_.commands.empty());
    // One round of event processing delivers both clicks, in the order they were requested.
    test::ProcessEvents();
    EXPECT_EQ(owner_.commands, (std::vector<QWidget*>{&push, &check}));

    // A disabled button takes no action, as it takes no click.
    owner_.commands.clear();
    push.setEnabled(false);
    Act(pushIface, QAccessibleActionInterface::pressAction());
    test::ProcessEvents();
    EXPECT_TRUE(owner_.commands.empty());

    // Set focus reaches the widget once it is a tab stop.
    check.setFocusPolicy(Qt::StrongFocus);
    // The window must be active for setFocus to give the check button real focus.
    owner_.activateWindow();
    ASSERT_TRUE(Actions(checkIface).contains(QAccessibleActionInterface::setFocusAction()));
    Act(checkIface, QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(check.hasFocus());
    EXPECT_TRUE(checkIface->state().focused);
}

TEST_F(AccessibleControlsTest, SliderShowsItsStopsValuesAndPaintedValueText) {
    const QImage thumb(14, 18, QImage::Format_ARGB32_Premultiplied);
    CPngHSliderBar bar;
    ASSERT_TRUE(bar.Create(&owner_, QRect(10, 20, 270, 18), &thumb));
    bar.SetIdentifier(130);
    bar.SetRange(1, 4);
    bar.Thumb().SetRange(1, 4);
    const std::vector<int> rates = {0x125, 0x250, 0x500, 0x1000};
    bar.Thumb().SetValueTable(rates);
    bar.SetValue(0x500, false);
    AddPaintedText(
        &owner_, QRect(10, 0, 200, 18), [] { return QStringLiteral("Report rate"); }, &bar);
    // The fifth argument makes this text the thumb's value text. It prints the value in hex, so
    // 0x500 reads as "500 Hz".
    AddPaintedText(
        &owner_, QRect(200, 40, 80, 20),
        [&bar] { return QString::asprintf("%x Hz", unsigned(bar.CurrentValue())); }, nullptr, &bar);

    // The thumb is the slider (it takes the focus); the bar groups it.
    QAccessibleInterface* iface = Iface(&bar.Thumb());
    ASSERT_EQ(iface->role(), QAccessible::Slider);
    EXPECT_EQ(Iface(&bar)->role(), QAccessible::Grouping);
    EXPECT_EQ(Iface(&bar)->childCount(), 1);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Report rate"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("500 Hz"));
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    // The value interface reports table values, not stops: the minimum is the first entry, the
    // maximum the last, and the step the gap between the first two, 0x250 - 0x125 = 0x12B.
    EXPECT_EQ(value->currentValue().toInt(), 0x500);
    EXPECT_EQ(value->minimumValue().toInt(), 0x125);
    EXPECT_EQ(value->maximumValue().toInt(), 0x1000);
    EXPECT_EQ(value->minimumStepSize().toInt(), 0x250 - 0x125);

    // Increase is a click on the next stop: the bar reports as it reports a click.
    Act(iface, QAccessibleActionInterface::increaseAction());
    // From stop 3, increase goes to stop 4, 0x1000, reported with kMsgSliderMoved and the bar's
    // identifier 130.
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 0x1000, 130}}));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("1000 Hz"));
    Act(iface, QAccessibleActionInterface::increaseAction());  // at the end already
    EXPECT_TRUE(Reports().empty());
    // A value is taken to the nearest stop.
    value->setCurrentValue(0x260);
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 0x250, 130}}));
    // Decrease from stop 2 goes to stop 1, value 0x125.
    Act(iface, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 0x125, 130}}));

    // Values that do not grow with the stops are shown as the stop numbers.
    const std::vector<int> falling = {30, 20, 10, 5};
    // With a falling table the interface uses stop numbers instead: 20 is the second entry, so the
    // current value is 2 and the range is 1 to 4.
    bar.Thumb().SetValueTable(falling);
    bar.SetValue(20, false);
    EXPECT_EQ(value->currentValue().toInt(), 2);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 4);
}

TEST_F(AccessibleControlsTest, TwoThumbSliderShowsTheSecondThumbOnlyWhenSeparate) {
    const QImage thumb(14, 18, QImage::Format_ARGB32_Premultiplied);
    CPngHSliderBarEx bar;
    ASSERT_TRUE(bar.Create(&owner_, QRect(10, 20, 270, 40), &thumb, &thumb));
    bar.SetIdentifier(7);
    bar.SetRange(1, 3);
    const std::vector<int> dpis = {400, 800, 1600};
    for (int n : {1, 2}) {
        bar.Thumb(n).SetRange(1, 3);
        bar.Thumb(n).SetValueTable(dpis);
        // 800 is the second of the three entries, so both thumbs start on stop 2.
        bar.Thumb(n).SetValue(800, false);
    }
    // The name is given to the bar. Unseparated, the first thumb takes it unchanged and the second
    // thumb stays invisible.
    bar.setAccessibleName(QStringLiteral("DPI stage 1"));

    QAccessibleInterface* group = Iface(&bar);
    QAccessibleInterface* x = Iface(&bar.Thumb1());
    QAccessibleInterface* y = Iface(&bar.Thumb2());
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(x->role(), QAccessible::Slider);
    EXPECT_EQ(x->text(QAccessible::Name), QStringLiteral("DPI stage 1"));
    EXPECT_FALSE(x->state().invisible);
    EXPECT_TRUE(y->state().invisible);

    // Once the thumbs are separate, each is announced with the bar's name plus X or Y, and the
    // second thumb becomes visible.
    bar.SetSeparate(true);
    EXPECT_EQ(x->text(QAccessible::Name), QStringLiteral("DPI stage 1 X"));
    EXPECT_EQ(y->text(QAccessible::Name), QStringLiteral("DPI stage 1 Y"));
    EXPECT_FALSE(y->state().invisible);
    // Drains whatever the set-up and SetSeparate posted, so the next Reports holds only the
    // action's report.
    Reports();
    // The second thumb's action moves only the second thumb, as a click on its half does.
    Act(y, QAccessibleActionInterface::increaseAction());
    // The third field carries the thumb number in the high 16 bits and the identifier 7 in the low
    // bits: 2 * 65536 + 7. Stop 2 to stop 3 gives 1600, and thumb 1 stays at 800.
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderExMoved, 1600, 2 * 65536 + 7}}));
    EXPECT_EQ(bar.Thumb1().CurrentValue(), 800);
    EXPECT_EQ(y->valueInterface()->currentValue().toInt(), 1600);
}

TEST_F(AccessibleControlsTest, ColourSwatchIsANamedButtonShowingItsColour) {
    CColorDlg swatch(&owner_);
    swatch.colour = 0x0080FF;  // red 0xFF, green 0x80, blue 0
    swatch.setAccessibleName(QStringLiteral("DPI stage 2 colour"));
    swatch.show();
    QAccessibleInterface* iface = Iface(&swatch);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("DPI stage 2 colour"));
    // The value text is #RRGGBB with red taken from the low byte: 0x0080FF gives #FF8000.
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("#FF8000"));
    EXPECT_TRUE(Actions(iface).contains(QAccessibleActionInterface::pressAction()));
}

}  // namespace
}  // namespace velmar
