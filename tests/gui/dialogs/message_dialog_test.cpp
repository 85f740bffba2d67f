// The message dialog: types 1 to 4, Enter and Escape, results, and the key capture.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/platform/window_system.h"
#include "gui/support/gui_test_support.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// Fixture for the message dialog tests. It sets the OK and Cancel captions directly instead of
// loading text.xml, and clears the shared previous key event.
class MsgDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TextTable.tc_ok = u"OK";
        TextTable.tc_cancel = u"Cancel";
        CMsgDlg::ResetPreviousKeyEvent();
    }
    void TearDown() override { TextTable = {}; }

    // Shows a dialog of the type as DoModal would, without blocking the test.
    std::unique_ptr<CMsgDlg> Open(int type, const QString& message = QStringLiteral("Sure?")) {
        // Type and message are set before Init, as in every dialog built here.
        auto dlg = std::make_unique<CMsgDlg>(&owner_);
        dlg->type = type;
        dlg->message = message;
        dlg->Init();
        dlg->show();
        test::ProcessEvents();
        return dlg;
    }
    // A full key stroke: the press, then the release, with the same evdev code.
    static void Press(CMsgDlg& dlg, int evdev, int qtKey) {
        test::SendKey(&dlg, evdev, qtKey, false);
        test::SendKey(&dlg, evdev, qtKey, true);
    }

    test::SkinFixture skin_;
    QWidget owner_;
};

TEST_F(MsgDlgTest, TypeOneAnswersEnterWithOkIgnoresEscapeAndCloseCancels) {
    auto dlg = Open(1);
    EXPECT_EQ(dlg->size(), QSize(530, 195));
    EXPECT_EQ(dlg->Edit(), nullptr);
    Press(*dlg, 1, Qt::Key_Escape);
    Press(*dlg, 57, Qt::Key_Space);
    Press(*dlg, 59, Qt::Key_F1);
    EXPECT_TRUE(dlg->isVisible());
    // Only Return ends type 1; the Escape, Space and F1 before it left the dialog open.
    Press(*dlg, 28, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);

    auto closed = Open(1);
    closed->CloseButton().click();
    EXPECT_EQ(closed->result(), IDCANCEL);
    auto cancelled = Open(1);
    cancelled->CancelButton().click();
    EXPECT_EQ(cancelled->result(), IDCANCEL);
}

TEST_F(MsgDlgTest, AButtonFirstClosesAnOpenMenu) {
    ASSERT_TRUE(LoadMenuLibrary());
    auto dlg = Open(1);
    MenuExItem item{};
    SetMenuItem(item, kMenuExTopLevel, 1, u"Item");
    // A one-item menu opened from the owner. Clicking Cancel must close it along with the dialog.
    ASSERT_EQ(OpenMenu(&owner_, 130, nullptr, 1, &item, 1), 1);
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    dlg->CancelButton().click();
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    CloseMenu();
}

// The dialog belongs to its owner's window (transient for it) and stands centred over it where
// the program places its windows. On Wayland the compositor places it: the program moves nothing,
// neither to centre it nor when it is dragged.
TEST_F(MsgDlgTest, TransientForItsOwnerAndCentredOnlyWhereWindowsMayBePlaced) {
    owner_.setGeometry(100, 50, 960, 700);
    owner_.show();
    auto dlg = Open(1);
    ASSERT_NE(dlg->windowHandle(), nullptr);
    EXPECT_EQ(dlg->windowHandle()->transientParent(), owner_.windowHandle());
    // Centred over the owner: 100 + (960 - 530) / 2 = 315 and 50 + (700 - 195) / 2 = 302, with the
    // half pixel dropped.
    EXPECT_EQ(dlg->pos(), QPoint(100 + (960 - 530) / 2, 50 + (700 - 195) / 2));
    // No window-system move here (offscreen): a drag follows the mouse.
    QTest::mousePress(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(dlg.get(), QPoint(50, 30));
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    // Dragging from (20, 20) to (50, 30) moves the dialog by (30, 10), to (345, 312).
    EXPECT_EQ(dlg->pos(), QPoint(315 + 30, 302 + 10));

    // This makes window positions unknown. WA_Moved staying false shows the program placed
    // nothing, and the drag leaves the position unchanged.
    platform::OverrideWindowPositionsKnown(false);
    auto wayland = Open(1);
    EXPECT_EQ(wayland->windowHandle()->transientParent(), owner_.windowHandle());
    EXPECT_FALSE(wayland->testAttribute(Qt::WA_Moved));
    const QPoint before = wayland->pos();
    QTest::mousePress(wayland.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(wayland.get(), QPoint(50, 30));
    QTest::mouseRelease(wayland.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_EQ(wayland->pos(), before);
    // nullopt removes the override, so later tests use the real detection.
    platform::OverrideWindowPositionsKnown(std::nullopt);
}

TEST_F(MsgDlgTest, DoModalRunsUntilAButtonEndsIt) {
    CMsgDlg dlg(&owner_);
    dlg.type = 1;
    dlg.message = QStringLiteral("Reset the profile?");
    // The timer fires inside DoModal's loop. Without it DoModal would never return.
    QTimer::singleShot(50, [&dlg] { dlg.OkButton().click(); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(MsgDlgTest, TextInputNeedsText) {
    auto empty = Open(2);
    ASSERT_NE(empty->Edit(), nullptr);
    EXPECT_EQ(empty->Edit()->geometry(), QRect(65, 100, 400, 24));
    // Type 2 with an empty field: OK ends with IDCANCEL, not IDOK.
    empty->OkButton().click();
    EXPECT_EQ(empty->result(), IDCANCEL);

    auto named = Open(2);
    named->Edit()->setText(QStringLiteral("Rapid fire"));
    Press(*named, 28, Qt::Key_Return);
    EXPECT_EQ(named->result(), IDOK);
    EXPECT_EQ(named->inputText, QStringLiteral("Rapid fire"));
}

TEST_F(MsgDlgTest, TextInputTakesBlanks) {
    // Typed through the window as the desktop delivers keys, so the key filter sees each one.
    auto type = [](CMsgDlg& dlg, int evdev, int qtKey, const QString& text) {
        for (const auto kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // Native scan code 8 more than the evdev code is the X11 keycode convention. Sending
            // to the window handle lets the dialog's key filter see each key.
            QKeyEvent event(kind, qtKey, Qt::NoModifier, static_cast<quint32>(evdev + 8), 0, 0,
                            text);
            QCoreApplication::sendEvent(dlg.windowHandle(), &event);
        }
    };
    auto named = Open(2);
    named->Edit()->setFocus();
    type(*named, 30, Qt::Key_A, QStringLiteral("a"));
    type(*named, 57, Qt::Key_Space, QStringLiteral(" "));
    type(*named, 48, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(named->Edit()->text(), QStringLiteral("a b"));
}

TEST_F(MsgDlgTest, NumberInputTakesDigitsOnly) {
    struct Case {
        QString typed;
        int number;
    };
    // Letters are refused while typing: "4x2" is 42, "" reads as 0 and "0007" as 7.
    for (const Case& c : {Case{"12", 12}, Case{"", 0}, Case{"4x2", 42}, Case{"0007", 7}}) {
        auto dlg = Open(3);
        dlg->Edit()->setFocus();
        QTest::keyClicks(dlg->Edit(), c.typed);
        dlg->OkButton().click();
        EXPECT_EQ(dlg->result(), IDOK);
        EXPECT_EQ(dlg->number, c.number) << c.typed.toStdString();
    }
    auto cancelled = Open(3);
    cancelled->number = 5;
    cancelled->CancelButton().click();
    // Cancel zeroes number even though it was set to 5 beforehand.
    EXPECT_EQ(cancelled->number, 0);
}

TEST_F(MsgDlgTest, KeyCaptureBuildsTheCombination) {
    struct Key {
        int evdev;
        int qtKey;
    };
    struct Case {
        const char* name;
        bool singleKey;
        std::vector<Key> keys;
        uint32_t combo;
    };
    const Key lctrl{29, Qt::Key_Control}, rctrl{97, Qt::Key_Control}, ralt{100, Qt::Key_AltGr},
        lshift{42, Qt::Key_Shift}, rshift{54, Qt::Key_Shift}, a{30, Qt::Key_A}, b{48, Qt::Key_B},
        c{46, Qt::Key_C}, lwin{125, Qt::Key_Meta};
    const Case cases[] = {
        {"ctrl a b", false, {lctrl, a, b}, 0x01 | 'A' << 8 | 'B' << 16},
        {"a again changes nothing", false, {lctrl, a, b, a}, 0x01 | 'A' << 8 | 'B' << 16},
        {"third key ignored", false, {a, b, c}, 'A' << 8 | 'B' << 16},
        {"right alt", false, {ralt, a}, 0x40 | 'A' << 8},
        {"right ctrl, right shift, left win", false, {rctrl, rshift, lwin}, 0x10 | 0x20 | 0x08},
        {"single: last key only", true, {lctrl, a}, 'A' << 8},
        {"single: a modifier replaces the key", true, {a, lshift}, 0x02},
    };
    for (const Case& t : cases) {
        // Cleared per case, so the first key of a case is never taken as a repeat.
        CMsgDlg::ResetPreviousKeyEvent();
        auto dlg = Open(4);
        dlg->singleKey = t.singleKey;
        for (const Key& k : t.keys)
            Press(*dlg, k.evdev, k.qtKey);
        EXPECT_EQ(dlg->KeyComboValue(), t.combo) << t.name;
        EXPECT_TRUE(dlg->isVisible()) << t.name;  // Enter and Escape are keys here too
        EXPECT_TRUE(dlg->Edit()->isReadOnly());
    }
}

TEST_F(MsgDlgTest, KeyCaptureShowsTheCombinationAndEndsOnlyByButtons) {
    auto dlg = Open(4);
    for (const auto& k :
         {std::pair{29, int(Qt::Key_Control)}, {42, Qt::Key_Shift}, {30, Qt::Key_A}})
        test::SendKey(dlg.get(), k.first, k.second, false);
    // Only presses are sent; the shown text joins the key names with " + ".
    EXPECT_EQ(dlg->Edit()->text(), QStringLiteral("L-Ctrl + L-Shift + A"));
    Press(*dlg, 28, Qt::Key_Return);
    Press(*dlg, 1, Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    dlg->OkButton().click();
    EXPECT_EQ(dlg->result(), IDOK);
    // Return takes the free second key byte as VK_RETURN. Escape comes after both key bytes are
    // full, so it is dropped, as in the third-key case above.
    EXPECT_EQ(dlg->KeyComboValue(), 0x03u | 'A' << 8 | VK_RETURN << 16);
}

TEST_F(MsgDlgTest, PreviousKeyEventIsSharedByAllDialogs) {
    auto first = Open(4);
    // OnKeyEvent returns 1 for a new event and 0 for an event equal to the previous one.
    EXPECT_EQ(first->OnKeyEvent('A', 0), 1);
    EXPECT_EQ(first->OnKeyEvent('A', 0), 0);  // a repeated press
    auto second = Open(4);
    // The second dialog sees the first dialog's 'A' as its previous event, so this one is a repeat
    // and keyCombo[1] stays 0.
    EXPECT_EQ(second->OnKeyEvent('A', 0), 0);  // still the previous event
    EXPECT_EQ(second->keyCombo[1], 0);
    // A different second argument makes the event new. The following 'A' with 0 then differs from
    // it in turn and is taken into keyCombo[1].
    EXPECT_EQ(SendMessage(second.get(), kMsgKeyEvent, 'A', 0x80), 1);
    EXPECT_EQ(SendMessage(second.get(), kMsgKeyEvent, 'A', 0), 1);
    EXPECT_EQ(second->keyCombo[1], 'A');
}

TEST_F(MsgDlgTest, MissingSkinEndsWithCancel) {
    // With no skin under this folder, DoModal gives up with IDCANCEL instead of showing the
    // dialog.
    platform::SetExeFolder(u"/nonexistent/");
    CMsgDlg dlg(&owner_);
    dlg.type = 1;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
}  // namespace velmar
