// The fire key dialog: its start state and places, the checks of OK, the key menu, the key
// capture, and the keys that must not close it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>

#include "config/options.h"
#include "gui/dialogs/fire_key_dialog.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/support/gui_test_support.h"
#include "model/key_codes.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// Fixture for the fire key dialog tests. Each test gets a loaded text table, a cleared shared
// key-event memory, and an owner window holding a button page at fixed geometry, so expected
// dialog positions can be computed from these numbers.
class FireKeyDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text table comes from text.xml in the executable folder. The tc_msg27 check stops
        // the test early if the file or entry is missing, because later caption checks compare
        // against table entries.
        LoadTextTable(platform::ExeFolder() + u"text.xml");
        ASSERT_FALSE(TextTable.tc_msg27.empty());
        // CMsgDlg keeps the previous key event for all dialogs. Clearing it here stops a key seen
        // in an earlier test from being treated as a repeat.
        CMsgDlg::ResetPreviousKeyEvent();
        owner_.setGeometry(100, 50, 960, 700);
        // The page is 912 by 500 at (38, 92) inside the owner; the centring check in the first
        // test uses these two sizes.
        page_.setGeometry(38, 92, 912, 500);
    }
    void TearDown() override {
        // Any menu popup a test left open is closed, and the table is emptied, so neither carries
        // into the next test.
        CloseMenu();
        TextTable = {};
    }

    // Shows a dialog as DoModal would, without blocking the test.
    std::unique_ptr<CFirekeyDlg> Open() {
        // The parent is the page, not the owner, so the dialog centres over the page.
        auto dlg = std::make_unique<CFirekeyDlg>(&page_);
        dlg->Init();
        dlg->show();
        test::ProcessEvents();
        return dlg;
    }
    // Presses OK with these field texts; gives the messages shown (empty when the dialog ended).
    static std::vector<std::string> Ok(CFirekeyDlg& dlg, const QString& speed,
                                       const QString& count) {
        dlg.SpeedField()->setText(speed);
        dlg.CountField()->setText(count);
        // The answerer exists before the click, so any message box that OK raises is answered with
        // IDOK instead of blocking. Its collected texts are returned by value before it goes out
        // of scope.
        test::MessageDialogAnswerer answers({IDOK});
        dlg.OkButton().click();
        return answers.Messages();
    }
    static QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

    test::SkinFixture skin_;
    QWidget owner_;
    QWidget page_{&owner_};  // the button page the dialog opens over
};

TEST_F(FireKeyDlgTest, OpensWithKeyASpeedFiveAndCountOneInItsPlaces) {
    // What one opening chose is not carried into the next.
    auto first = Open();
    // Command 3 sets the key to 0xF2 in this first dialog. Together with the speed of 77 and the
    // cancel, this gives state that the next Open must not show.
    SendMessage(first.get(), kMsgMenuChoice, 3, 0);
    first->SpeedField()->setText(QStringLiteral("77"));
    first->CancelButton().click();
    EXPECT_EQ(first->result(), IDCANCEL);

    auto dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(530, 195));
    // Centring over the page: (912 - 530) / 2 = 191 and (500 - 195) / 2 = 152, after integer
    // division drops the half. The point is then mapped to global coordinates through the page.
    EXPECT_EQ(dlg->pos(), page_.mapToGlobal(QPoint((912 - 530) / 2, (500 - 195) / 2)));
    EXPECT_EQ(dlg->CloseButton().pos(), QPoint(489, 8));
    EXPECT_EQ(dlg->OkButton().geometry(), QRect(305, 155, 100, 30));
    EXPECT_EQ(dlg->CancelButton().geometry(), QRect(414, 155, 100, 30));
    EXPECT_EQ(dlg->KeyButton().geometry(), QRect(150, 90, 100, 26));
    EXPECT_EQ(dlg->OkButton().Caption(), Text(TextTable.tc_ok));
    EXPECT_EQ(dlg->CancelButton().Caption(), Text(TextTable.tc_cancel));
    EXPECT_EQ(dlg->KeyButton().Caption(), QStringLiteral("A"));
    EXPECT_EQ(dlg->SpeedField()->geometry(), QRect(290, 90, 70, 24));
    EXPECT_EQ(dlg->CountField()->geometry(), QRect(400, 90, 70, 24));
    EXPECT_EQ(dlg->SpeedField()->objectName(), QStringLiteral("edit131"));
    EXPECT_EQ(dlg->CountField()->objectName(), QStringLiteral("edit132"));
    EXPECT_EQ(dlg->SpeedField()->text(), QStringLiteral("5"));
    EXPECT_EQ(dlg->CountField()->text(), QStringLiteral("1"));

    // 99 is outside commands 1 to 7 and is not the capture command, so the key stays 65 ('A'), as
    // checked below.
    SendMessage(dlg.get(), kMsgMenuChoice, 99, 0);  // no such item: nothing
    EXPECT_TRUE(Ok(*dlg, QStringLiteral("5"), QStringLiteral("1")).empty());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(dlg->key, 65);
    EXPECT_EQ(dlg->speed, 5);
    EXPECT_EQ(dlg->count, 1);
}

// The fields are checked in order, speed first, and only a whole decimal number in range
// passes: nothing is cut off a long text, and nothing is read past what converts.
TEST_F(FireKeyDlgTest, OkTakesOnlyWholeNumbersInRange) {
    // The messages are compared as exact literal English texts, not as text table entries.
    const std::string badSpeed = "The value of speed is invalid";
    const std::string badCount = "The value of count is invalid";
    struct Case {
        const char16_t* speed;
        const char16_t* count;
        std::string message;  // empty: accepted
        int speedValue = 0, countValue = 0;
    } cases[] = {
        {u"5", u"1", "", 5, 1},
        {u"255", u"255", "", 255, 255},
        {u"0007", u"010", "", 7, 10},
        {u"4", u"1", badSpeed},
        {u"256", u"1", badSpeed},
        {u"", u"1", badSpeed},
        {u"12a", u"1", badSpeed},
        {u"+7", u"1", badSpeed},
        {u" 7", u"1", badSpeed},
        {u"-5", u"1", badSpeed},
        {u"\u0665\u0665", u"1", badSpeed},  // digits of another script
        {u"000000000000000000000000007", u"1", "", 7, 1},
        {u"18446744073709551621", u"1", badSpeed},  // 2^64 + 5: no wrap to 5
        {u"4", u"0", badSpeed},                     // speed before count
        {u"5", u"0", badCount},
        {u"5", u"256", badCount},
        {u"5", u"", badCount},
        {u"5", u"1 ", badCount},
        {u"5", u"4294967297", badCount},  // 2^32 + 1: no wrap to 1
    };
    // Each case opens a fresh dialog, so a rejected case cannot leave state for the next one.
    for (const Case& c : cases) {
        const QString speed = QString::fromUtf16(c.speed), count = QString::fromUtf16(c.count);
        SCOPED_TRACE(("speed \"" + speed + "\", count \"" + count + "\"").toStdString());
        auto dlg = Open();
        const std::vector<std::string> messages = Ok(*dlg, speed, count);
        // A rejected case shows exactly one message and leaves the dialog open. The close button
        // then ends it with IDCANCEL, so no dialog is left showing.
        if (!c.message.empty()) {
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->SpeedField()->text(), speed);  // the fields keep their text
            EXPECT_EQ(dlg->CountField()->text(), count);
            dlg->CloseButton().click();
            EXPECT_EQ(dlg->result(), IDCANCEL);
            continue;
        }
        // Accepted ranges, read from the cases: speed 5 to 255 (4 and 256 fail) and count 1 to 255
        // (0 and 256 fail). "010" gives 10, not octal 8.
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), IDOK);
        EXPECT_EQ(dlg->speed, c.speedValue);
        EXPECT_EQ(dlg->count, c.countValue);
        // None of these cases touches the key, so it keeps its start value 65.
        EXPECT_EQ(dlg->key, 65);
    }
}

TEST_F(FireKeyDlgTest, TypingTakesDigitsOnly) {
    auto dlg = Open();
    QLineEdit* speed = dlg->SpeedField();
    speed->setFocus();
    // Selecting all makes the first typed digit replace the start text "5". The result is then
    // "12", not "512".
    speed->selectAll();
    for (int qtKey : {Qt::Key_1, Qt::Key_A, Qt::Key_Minus, Qt::Key_2}) {
        // QChar(qtKey) gives the right text for the digits because Qt::Key_1 and Qt::Key_2 equal
        // the codes of '1' and '2'.
        const QString text = qtKey == Qt::Key_A       ? QStringLiteral("a")
                             : qtKey == Qt::Key_Minus ? QStringLiteral("-")
                                                      : QString(QChar(qtKey));
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(speed, &press);
    }
    EXPECT_EQ(speed->text(), QStringLiteral("12"));
}

TEST_F(FireKeyDlgTest, TheKeyMenuOffersTheMouseFunctionsBelowTheKeyButton) {
    // The key button opens its menu only when the menu library is loaded.
    ASSERT_TRUE(LoadMenuLibrary());
    auto dlg = Open();
    dlg->KeyButton().click();
    QWidget* menu = OpenMenuPopup(0);
    ASSERT_NE(menu, nullptr);
    // The menu opens directly below the key button, whose height is 26 (its geometry is checked in
    // the first test).
    EXPECT_EQ(menu->pos(), dlg->KeyButton().mapToGlobal(QPoint(0, 26)));
    // Eight rows of 20 pixels plus 2: the seven mouse functions looped over below and one more
    // row.
    EXPECT_EQ(menu->height(), 8 * 20 + 2);

    // The fifth item, chosen with the mouse in the menu.
    const QPoint local(20, 1 + 4 * 20 + 10);
    for (QEvent::Type type :
         {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The release carries NoButton as the held-buttons state, because the button is already up
        // when it arrives.
        QMouseEvent e(type, local, menu->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &e);
    }
    // The choice is waited for rather than checked at once. The fifth item gives 0xF0 + 4 = 0xF4,
    // shown with texts[4], tc_msg27.
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->key == 0xF4; }));
    EXPECT_EQ(dlg->KeyButton().Caption(), Text(TextTable.tc_msg27));
    EXPECT_EQ(OpenMenuPopup(0), nullptr);

    // The captions in command order: command n is expected to show texts[n - 1].
    const std::u16string TextTableData::*texts[] = {
        &TextTableData::tc_click, &TextTableData::tc_menu,  &TextTableData::tc_middle,
        &TextTableData::tc_msg26, &TextTableData::tc_msg27, &TextTableData::tc_msg29,
        &TextTableData::tc_msg30};
    // Commands map straight to keys: command 1 gives 0xF0, command 3 gives 0xF2, command 7 gives
    // 0xF6.
    for (uintptr_t command = 1; command <= 7; ++command) {
        SendMessage(dlg.get(), kMsgMenuChoice, command, 0);
        EXPECT_EQ(dlg->key, 0xF0 + command - 1);
        EXPECT_EQ(dlg->KeyButton().Caption(), Text(TextTable.*texts[command - 1]));
    }
    EXPECT_TRUE(Ok(*dlg, QStringLiteral("5"), QStringLiteral("1")).empty());
    // OK accepts the last mouse function, 0xF6, with the default speed and count.
    EXPECT_EQ(dlg->key, 0xF6);

    // A press on the dialog's surface closes an open menu.
    auto again = Open();
    again->KeyButton().click();
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 40),
                      again->mapToGlobal(QPoint(200, 40)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(again.get(), &press);
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
}

// The last item asks for one key: a plain key, or a modifier held alone, right-hand ones
// included.
TEST_F(FireKeyDlgTest, TheCaptureTakesOneKeyOrOneModifier) {
    using Press = test::CaptureAnswerer::Press;
    // Each press pairs an evdev scan code with its Qt key; 97 and 54 are the right-hand Ctrl and
    // Shift.
    constexpr Press kB{48, Qt::Key_B}, kRightCtrl{97, Qt::Key_Control},
        kRightShift{54, Qt::Key_Shift}, kLeftAlt{56, Qt::Key_Alt};
    struct Case {
        const char* what;
        std::vector<Press> keys;
        std::vector<uint8_t> combo;  // set after the keys when not empty
        int result;
        uint8_t key;  // 0xF2 (the key chosen before): unchanged
    } cases[] = {
        {"a letter", {kB}, {}, IDOK, 0x42},
        {"right Ctrl alone", {kRightCtrl}, {}, IDOK, 0xA3},
        {"right Shift alone", {kRightShift}, {}, IDOK, 0xA1},
        {"left Alt alone", {kLeftAlt}, {}, IDOK, 0xA4},
        {"the last of several presses", {kRightCtrl, kB}, {}, IDOK, 0x42},
        {"Ctrl and Shift together", {}, {0x03, 0, 0}, IDOK, 0xF2},
        {"nothing pressed", {}, {}, IDOK, 0xF2},
        {"cancelled", {kB}, {}, IDCANCEL, 0xF2},
        {"a second key byte only", {}, {0, 0, 0x42}, IDOK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on each case, so the B from one case is not a repeat in the next.
        CMsgDlg::ResetPreviousKeyEvent();
        auto dlg = Open();
        // Command 3 first sets the key to 0xF2 and its caption. A case that must change nothing
        // can then be seen to leave both alone.
        SendMessage(dlg.get(), kMsgMenuChoice, 3, 0);
        const QString before = dlg->KeyButton().Caption();
        test::CaptureAnswerer answer(c.keys, c.result);
        bool oneKey = false;
        // Runs inside the capture dialog. It records whether single-key mode was on, and
        // optionally zeroes then overwrites keyCombo, so a shorter combo leaves no stale bytes.
        answer.alsoDo = [&](CMsgDlg& capture) {
            oneKey = capture.singleKey;
            if (c.combo.empty()) return;
            std::fill(std::begin(capture.keyCombo), std::end(capture.keyCombo), 0);
            std::copy(c.combo.begin(), c.combo.end(), capture.keyCombo);
        };
        // The capture dialog must show tc_msg7 and run in single-key mode.
        SendMessage(dlg.get(), kMsgMenuChoice, CFirekeyDlg::kCaptureCommand, 0);
        EXPECT_EQ(answer.message, Text(TextTable.tc_msg7));
        EXPECT_TRUE(oneKey);
        EXPECT_EQ(dlg->key, c.key);
        EXPECT_EQ(dlg->KeyButton().Caption(), c.key == 0xF2 ? before : Text(KeyName(c.key)));
        // Only the second-key-byte case ends with key 0. OK must then refuse it with the key
        // message.
        if (c.key == 0) {
            EXPECT_EQ(Ok(*dlg, QStringLiteral("5"), QStringLiteral("1")),
                      std::vector<std::string>{"The value of key is invalid"});
        }
    }
}

TEST_F(FireKeyDlgTest, EnterEscapeAndSpaceDoNotCloseIt) {
    auto dlg = Open();
    // The evdev codes are 28 Enter, 1 Escape, 57 Space and 59 F1. Each is pressed and then
    // released.
    for (auto [evdev, qtKey] : {std::pair{28, Qt::Key_Return}, std::pair{1, Qt::Key_Escape},
                                std::pair{57, Qt::Key_Space}, std::pair{59, Qt::Key_F1}}) {
        test::SendKey(dlg.get(), evdev, qtKey, false);
        test::SendKey(dlg.get(), evdev, qtKey, true);
    }
    // Posted events are run, so a close caused by any of these keys would already have happened.
    test::ProcessEvents();
    EXPECT_TRUE(dlg->isVisible());
    dlg->CloseButton().click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDCANCEL);
}

}  // namespace
}  // namespace velmar
