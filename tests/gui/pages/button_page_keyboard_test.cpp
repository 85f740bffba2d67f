// The button page with the keyboard alone: a key combination set on a button through the
// function menu and the capture dialog, and the capture dialog's keys with and without keyboard
// focus.
#include <QApplication>
#include <QLineEdit>
#include <functional>

#include "gui/controls/focus_ring.h"
#include "gui/pages/page_fixture.h"

namespace velmar::test {
namespace {

constexpr int kEvdevTab = 15, kEvdevSpace = 57, kEvdevLeftCtrl = 29, kEvdevLeftShift = 42,
              kEvdevK = 37;

void Tap(QWidget* window, int evdev, int qtKey) {
    SendKey(window, evdev, qtKey, false);
    SendKey(window, evdev, qtKey, true);
}

// Ctrl and Shift held while K is pressed, as a keyboard sends them.
void CtrlShiftK(QWidget* window) {
    SendKey(window, kEvdevLeftCtrl, Qt::Key_Control, false);
    SendKey(window, kEvdevLeftShift, Qt::Key_Shift, false, Qt::ControlModifier);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    SendKey(window, kEvdevK, Qt::Key_K, false, both);
    SendKey(window, kEvdevK, Qt::Key_K, true, both);
    SendKey(window, kEvdevLeftShift, Qt::Key_Shift, true, both);
    SendKey(window, kEvdevLeftCtrl, Qt::Key_Control, true, Qt::ControlModifier);
}

// Runs act once on the first capture dialog that opens and is active.
class CaptureDriver {
  public:
    explicit CaptureDriver(std::function<void(CMsgDlg&)> act) : act_(std::move(act)) {}
    bool Ran() const { return ran_; }

  private:
    void Poll() {
        if (ran_) return;
        auto* dlg = dynamic_cast<CMsgDlg*>(QApplication::activeModalWidget());
        if (!dlg || dlg->type != 4 || !dlg->isActiveWindow()) return;
        ran_ = true;
        act_(*dlg);
        // Whatever the keys did, no test may hang on the dialog.
        if (dlg->isVisible()) dlg->CancelButton().click();
    }
    std::function<void(CMsgDlg&)> act_;
    bool ran_ = false;
    Poller poller_{[this] { Poll(); }};
};

class ButtonPageKeyboardTest : public ButtonPageTest {
  protected:
    void TearDown() override {
        KeyboardFocus::End();
        ButtonPageTest::TearDown();
    }
    CKeyDlg& ShownPage() {
        CKeyDlg& page = Page();
        page.show();
        page.activateWindow();
        EXPECT_TRUE(WaitUntil([&] { return page.isActiveWindow(); }));
        return page;
    }
};

TEST_F(ButtonPageKeyboardTest, ACombinationIsSetOnAButtonWithTheKeyboardAlone) {
    CKeyDlg& page = ShownPage();
    CPngBtn& button4 = page.KeyButton(3);
    button4.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(KeyboardFocus::Shown(&button4));

    bool fieldHadFocus = false;
    CaptureDriver driver([&](CMsgDlg& dlg) {
        fieldHadFocus = dlg.Edit() && dlg.Edit()->hasFocus();
        CtrlShiftK(&dlg);
        Tap(&dlg, kEvdevTab, Qt::Key_Tab);  // on to OK: the combination is complete
        ProcessEvents();
        EXPECT_EQ(QApplication::focusWidget(), &dlg.OkButton());
        Tap(&dlg, kEvdevSpace, Qt::Key_Space);
    });

    Tap(&page, kEvdevSpace, Qt::Key_Space);  // the function menu
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    // The key combination item, the eleventh of the top level.
    for (int i = 0; i < 11; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(OpenMenuPopup(0), &down);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(OpenMenuPopup(0), &enter);
    ASSERT_TRUE(WaitUntil([&] { return driver.Ran() && !QApplication::activeModalWidget(); }));
    Settle();

    EXPECT_TRUE(fieldHadFocus);
    const KeyAssignment& a = Key(pFile->KeyMode, 3);
    EXPECT_EQ(a.dwFunID, 0x020000A1u);
    EXPECT_EQ(a.stCombo[0], 0x03);  // left Ctrl and left Shift
    EXPECT_EQ(a.stCombo[1], 0x4B);  // K
    EXPECT_EQ(a.stCombo[2], 0x00);
}

// Tab is a key like any other for the capture, except that it leaves the capture field the
// keyboard reached once the combination holds a key.
TEST_F(ButtonPageKeyboardTest, TheCaptureTakesTabUnlessTheKeyboardLeavesTheFieldWithIt) {
    struct Case {
        bool keyboard;   // the dialog opens with keyboard focus
        bool tabFirst;   // Tab before Ctrl+Shift+K
        uint32_t combo;  // what the capture holds afterwards
        bool okFocused;  // the last Tab moved the focus to OK
    };
    const Case cases[] = {
        {false, false, 0x03 | 0x4B << 8 | 0x09 << 16, false},  // as without a keyboard focus
        {false, true, 0x03 | 0x09 << 8 | 0x4B << 16, false},
        {true, false, 0x03 | 0x4B << 8, true},
        {true, true, 0x03 | 0x09 << 8 | 0x4B << 16, true},  // the first Tab is captured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "keyboard " << c.keyboard << " tab first " << c.tabFirst);
        KeyboardFocus::End();
        CMsgDlg::ResetPreviousKeyEvent();
        CKeyDlg& page = ShownPage();
        if (c.keyboard) page.KeyButton(0).setFocus(Qt::TabFocusReason);
        ASSERT_EQ(KeyboardFocus::Active(), c.keyboard);

        uint32_t combo = 0;
        bool okFocused = false;
        CaptureDriver driver([&](CMsgDlg& dlg) {
            if (c.tabFirst) Tap(&dlg, kEvdevTab, Qt::Key_Tab);
            CtrlShiftK(&dlg);
            if (!c.tabFirst)
                Tap(&dlg, kEvdevTab, Qt::Key_Tab);
            else if (c.keyboard)
                Tap(&dlg, kEvdevTab, Qt::Key_Tab);
            ProcessEvents();
            combo = dlg.KeyComboValue();
            okFocused = QApplication::focusWidget() == &dlg.OkButton();
        });
        CMsgDlg dlg(&page);
        dlg.type = 4;
        dlg.DoModal();
        ASSERT_TRUE(driver.Ran());
        EXPECT_EQ(combo, c.combo);
        EXPECT_EQ(okFocused, c.okFocused);
    }
}

// Enter and Space never end the capture without a button the keyboard reached: they are
// captured like any key.
TEST_F(ButtonPageKeyboardTest, EnterAndSpaceAreCapturedInTheField) {
    for (bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard);
        KeyboardFocus::End();
        CMsgDlg::ResetPreviousKeyEvent();
        CKeyDlg& page = ShownPage();
        if (keyboard) page.KeyButton(0).setFocus(Qt::TabFocusReason);
        uint32_t combo = 0;
        bool stillOpen = false;
        CaptureDriver driver([&](CMsgDlg& dlg) {
            Tap(&dlg, 28, Qt::Key_Return);
            Tap(&dlg, kEvdevSpace, Qt::Key_Space);
            ProcessEvents();
            stillOpen = dlg.isVisible();
            combo = dlg.KeyComboValue();
        });
        CMsgDlg dlg(&page);
        dlg.type = 4;
        dlg.DoModal();
        ASSERT_TRUE(driver.Ran());
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(combo, 0x0Du << 8 | 0x20u << 16);
    }
}

}  // namespace
}  // namespace velmar::test
