// The button page: its function menu, every kind of choice from it, the left-click guard, the
// key mode switch across the three key modes, captions and their fallback, the macros that go
// away, and the layout for a sensor.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "gui/dialogs/fire_key_dialog.h"
#include "gui/pages/page_fixture.h"
#include "gui/platform/window_system.h"
#include "model/key_codes.h"
#include "support/test_support.h"

namespace velmar {
namespace {

using test::ButtonPageTest;

// Function identities as the function menu lists them below: kRight is the entry captioned
// tc_menu, kTriple tc_three, kOff tc_key_off, and kPlay tc_PL, the media entry under parent 8.
constexpr uint32_t kMiddle = 0x01000012, kRight = 0x01000013, kTriple = 0x01000017,
                   kOff = 0x080000A2, kPlay = 0x04000022;

// One expected menu entry. text points into the text table, so the comparison follows whatever
// that table holds rather than a copy made here.
struct Item {
    uint32_t parent, command;
    const std::u16string* text;
};

// Captions are compared as u16string. The expected texts are cut to their first 39 characters, so
// a caption longer than that shows only its start.
std::u16string ItemText(const MenuExItem& item) {
    return std::u16string(item.caption);
}

// Top-level entries carry kMenuExTopLevel as parent. Submenu entries carry the index of their
// top-level entry, counting from the click entry at 0: 8 is the media entry and 5 the DPI entry.
TEST_F(ButtonPageTest, FunctionMenuItemsWithAndWithoutTheKeyModeSwitch) {
    const TextTableData& t = TextTable;
    const uint32_t top = kMenuExTopLevel;
    const std::vector<Item> withSwitch = {
        {top, 0x01000011, &t.tc_click},
        {top, 0x01000013, &t.tc_menu},
        {top, 0x01000012, &t.tc_middle},
        {top, 0x01000014, &t.tc_forward},
        {top, 0x01000015, &t.tc_back},
        {top, 0x08000000, &t.tc_dpi},
        {top, 0x01000017, &t.tc_three},
        {top, 0x080000A7, &t.tc_rgb},
        {top, 0x04000000, &t.tc_media},
        {top, 0x080000A4, &t.tc_fire},
        {top, 0x020000A1, &t.tc_combokey},
        {top, 0x05000000, &t.tc_mac_def},
        {top, 0x080000AB, &t.tc_msg31},
        {top, 0x080000A2, &t.tc_key_off},
        {8, 0x04000021, &t.tc_kbmedia_msel},
        {8, 0x04000022, &t.tc_PL},
        {8, 0x04000025, &t.tc_next_media},
        {8, 0x04000024, &t.tc_pre_media},
        {8, 0x04000023, &t.tc_stop},
        {8, 0x04000028, &t.tc_mute},
        {8, 0x04000026, &t.tc_vol_up},
        {8, 0x04000027, &t.tc_vol_dw},
        {8, 0x03000030, &t.tc_kbmedia_mail},
        {8, 0x03000031, &t.tc_kbmedia_cal},
        {8, 0x03000032, &t.tc_kbmedia_explore},
        {8, 0x03000034, &t.tc_kbmedia_main},
        {5, 0x080000A8, &t.tc_dpiadd},
        {5, 0x080000A9, &t.tc_dpisub},
        {5, 0x080000AA, &t.tc_dpiloop},
    };
    for (bool mdsw : {true, false}) {
        SCOPED_TRACE(mdsw);
        std::vector<Item> expected = withSwitch;
        // Index 12 is the tc_msg31 entry. It comes after the media and DPI entries, so their
        // children keep parents 8 and 5 in both variants, and the table shrinks from 29 to 28.
        if (!mdsw) expected.erase(expected.begin() + 12);  // key mode switch
        MenuExItem items[kMenuExMaxItems];
        // Filling with 0xAB makes any entry the fill leaves untouched visibly wrong, which the
        // check of items[count] relies on.
        std::memset(items, 0xAB, sizeof items);
        const int count = FillFunctionMenu(items, mdsw);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(items[i].parent, expected[i].parent) << "item " << i;
            EXPECT_EQ(items[i].command, expected[i].command) << "item " << i;
            EXPECT_EQ(ItemText(items[i]), expected[i].text->substr(0, 39)) << "item " << i;
        }
        // The off entry is the last top-level entry, so it moves from 13 to 12 when the switch is
        // left out.
        EXPECT_EQ(items[mdsw ? 13 : 12].command, kOff);
        // Reading items[count] stays inside the array only because 29 and 28 are below
        // kMenuExMaxItems.
        EXPECT_EQ(items[count].command, 0u);  // the rest of the table is zeroed
    }
}

TEST_F(ButtonPageTest, FunctionMenuOffersMacrosWithEventsAndCountsThoseThatDoNotFit) {
    // Three macros are added, the second with a zero third argument. Only the other two reach the
    // menu, after the 29 fixed entries, so the count is 31.
    AddMacro(0x010203, u"Reload");
    AddMacro(0x040506, u"Empty", 0);
    AddMacro(0x0A0B0C, u"Spray");
    MenuExItem items[kMenuExMaxItems];
    int count = FillFunctionMenu(items, true);
    ASSERT_EQ(count, 31);
    // Macro entries hang under parent 11, the tc_mac_def entry. Each carries 0x05000000 plus the
    // macro's 24-bit identity, so 0x010203 becomes 0x05010203.
    EXPECT_EQ(items[29].parent, 11u);
    EXPECT_EQ(items[29].command, 0x05010203u);
    EXPECT_EQ(ItemText(items[29]), u"Reload");
    EXPECT_EQ(items[30].command, 0x050A0B0Cu);

    // More macros than room: 21 places with the key mode switch, 22 without.
    ResetMacroList();
    for (uint32_t i = 1; i <= 25; ++i)
        AddMacro(i, u"M" + std::u16string(1, char16_t(u'@' + i)));
    // Twenty macros fit with the switch and 21 without. The last place of the table holds a
    // summary that counts the 5 or 4 macros of the 25 that were left out.
    for (auto [mdsw, shown] : {std::pair{true, 20}, std::pair{false, 21}}) {
        SCOPED_TRACE(mdsw);
        count = FillFunctionMenu(items, mdsw);
        ASSERT_EQ(count, kMenuExMaxItems);
        const int first = mdsw ? 29 : 28;
        for (int i = 0; i < shown; ++i)
            EXPECT_EQ(items[first + i].command, 0x05000000u + uint32_t(i + 1));
        // The summary sits under the macro entry and carries the bare macro command, which the
        // plain-choice test shows changes no key.
        const MenuExItem& last = items[kMenuExMaxItems - 1];
        EXPECT_EQ(last.parent, 11u);
        EXPECT_EQ(last.command, 0x05000000u);  // chooses nothing
        EXPECT_EQ(ItemText(last), u"+ " + QString::number(25 - shown).toStdU16String() + u" more");
    }
}

// FunctionMenuPosition takes the button rectangle, the entry count and the screen bottom, and the
// menu is 20 px per entry. With 14 entries it is 280 high: below the button it ends at 430 + 280 =
// 710, so a bottom of 710 fits and 709 flips it above, to 400 − 280 = 120.
TEST_F(ButtonPageTest, TheMenuOpensBelowAKeyButtonOrAboveItNearTheScreensBottom) {
    EXPECT_EQ(FunctionMenuPosition(QRect(100, 400, 134, 30), 14, 710), QPoint(100, 430));
    EXPECT_EQ(FunctionMenuPosition(QRect(100, 400, 134, 30), 14, 709), QPoint(100, 400 - 280));
    EXPECT_EQ(FunctionMenuPosition(QRect(5, 0, 134, 30), 1, 50), QPoint(5, 30));
    // One entry is 20 high: 30 + 20 = 50 fits a bottom of 50. With 49 the menu goes above to −20,
    // not clamped to the screen top.
    EXPECT_EQ(FunctionMenuPosition(QRect(5, 0, 134, 30), 1, 49), QPoint(5, -20));
    // Where the program cannot know where its window stands (Wayland) the menu opens below the
    // button, and the compositor keeps it on the screen.
    const QRect low(100, 4000, 134, 30);
    // The bottom found for a button at y 4000 lies above 4310, so while window positions are known
    // the menu opens above the button.
    EXPECT_EQ(FunctionMenuPosition(low, 14, ScreenBottomBelow(low)), QPoint(100, 4000 - 280));
    platform::OverrideWindowPositionsKnown(false);
    EXPECT_EQ(FunctionMenuPosition(low, 14, ScreenBottomBelow(low)), QPoint(100, 4030));
    // Resetting the override to nullopt returns to the platform's own answer, so later tests are
    // unaffected.
    platform::OverrideWindowPositionsKnown(std::nullopt);
}

TEST_F(ButtonPageTest, AClickOnAKeyButtonOpensTheMenuAndTheChoiceAssigns) {
    CKeyDlg& page = Page();
    const QRect screen = page.screen()->availableGeometry();
    const int screenBottom = screen.y() + screen.height();
    // Key 3's menu fits below it; key 8's would not, so it opens above.
    page.move(screen.x(), screenBottom - 600);
    page.show();
    for (int slot : {2, 7}) {
        SCOPED_TRACE(slot);
        CPngBtn& button = page.KeyButton(slot);
        button.click();
        QWidget* menu = OpenMenuPopup(0);
        ASSERT_NE(menu, nullptr);
        const QPoint corner = button.mapToGlobal(QPoint(0, 0));
        // Both expectations use the 14-entry menu: 30 is the button height and 280 the menu
        // height.
        EXPECT_EQ(menu->pos(), QPoint(corner.x(), slot == 2 ? corner.y() + 30 : corner.y() - 280));
        // Item 6, "triple click", chosen with the mouse.
        const QPoint at(20, 1 + 6 * 20 + 10);
        // Rows are 20 px after a 1 px top edge, so y 1 + 6 × 20 + 10 = 131 is the middle of row
        // index 6, the tc_three entry. Move, press and release go to the menu as a mouse would
        // send them, with no button still held on release.
        for (auto type :
             {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, menu->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &e);
        }
        // The choice arrives through the event queue, so it must be processed before the key is
        // read.
        test::ProcessEvents();
        EXPECT_EQ(Key(0, slot).dwFunID, kTriple);
        EXPECT_EQ(Caption(page, slot), Label(TextTable.tc_three));
    }
}

TEST_F(ButtonPageTest, ChoicesOfEveryPlainKind) {
    CKeyDlg& page = Page();
    test::MessageDialogAnswerer answers;
    // LogInit(1) together with LogRecorder lets the test find the line written for each
    // assignment.
    LogInit(1);
    test::LogRecorder log;
    AddMacro(0x00ABCD, u"Reload");
    struct Case {
        uint32_t code;
        uint32_t dwFunID, dwMacroID;
    };
    // A code with top byte 0x05 stores the bare macro function in dwFunID and the low 24 bits in
    // dwMacroID: 0x0500ABCD gives 0x05000000 and 0x00ABCD. The case 0xAB names no added macro and
    // is still stored.
    const Case cases[] = {
        {kMiddle, kMiddle, 0},
        {kPlay, kPlay, 0},
        {0x03000031, 0x03000031, 0},
        {0x080000A9, 0x080000A9, 0},
        {kOff, kOff, 0},
        {0x050000AB, 0x05000000, 0xAB},  // a macro by its 24-bit identity
        {0x0500ABCD, 0x05000000, 0x00ABCD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // Zeroing the slot before each choice and building expected with {} lets memcmp check
        // every byte the choice writes. That includes MatrixPos, which the choice copies from the
        // default table.
        Key(0, 4) = {};
        SendMessage(&page, kMsgMenuChoice, c.code, 4);
        KeyAssignment expected{};
        expected.dwFunID = c.dwFunID;
        expected.dwMacroID = c.dwMacroID;
        expected.MatrixPos = DefaultKeyTable[4].MatrixPos;
        EXPECT_EQ(std::memcmp(&Key(0, 4), &expected, sizeof expected), 0);
    }
    // Only the last case stays on the key, so the caption shows the macro's name after tc_msg25.
    EXPECT_EQ(Caption(page, 4), Label(TextTable.tc_msg25) + " - Reload");
    EXPECT_TRUE(log.Contains(
        "pFile->Key[0][4]: dwFunID=0x5000000, dwMacroID=0x0000abcd, stCombo=0x00000000"));

    // The macro submenu itself and a slot beyond the eighth change nothing.
    const KeyAssignment before = Key(0, 4);
    // The bare macro command and slot 8, beyond the slots 0 to 7, leave key 4 as it was. Between
    // them exactly one message box, tc_msg10, is raised.
    SendMessage(&page, kMsgMenuChoice, 0x05000000, 4);
    SendMessage(&page, kMsgMenuChoice, kMiddle, 8);
    EXPECT_EQ(std::memcmp(&Key(0, 4), &before, sizeof before), 0);
    ASSERT_EQ(answers.Messages().size(), 1u);
    EXPECT_EQ(answers.Messages()[0], Label(TextTable.tc_msg10).toStdString());
}

// Answers the next fire key dialog: fills its fields, chooses a key menu command when given one,
// then presses OK or cancel.
class FireKeyAnswerer {
  public:
    // The timer polls every 5 ms and can answer only while an event loop runs. The test relies on
    // SendMessage running one for the modal fire key dialog, since answered is checked right after
    // it.
    FireKeyAnswerer(QString speed, QString count, uintptr_t keyCommand, bool ok)
        : speed_(std::move(speed)), count_(std::move(count)), keyCommand_(keyCommand), ok_(ok) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    bool answered = false;

  private:
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = dynamic_cast<CFirekeyDlg*>(w);
            if (!dlg || !dlg->isVisible()) continue;
            // The timer stops before answering, so a later poll during the click cannot answer the
            // same dialog a second time.
            timer_.stop();
            answered = true;
            dlg->SpeedField()->setText(speed_);
            dlg->CountField()->setText(count_);
            // A non-zero command is sent to the dialog as a menu choice, the way its key menu
            // would send it. In the test, command 1 ends as 0xF0 in stFire[2].
            if (keyCommand_) SendMessage(dlg, kMsgMenuChoice, keyCommand_, 0);
            (ok_ ? dlg->OkButton() : dlg->CancelButton()).click();
            return;
        }
    }
    QString speed_, count_;
    uintptr_t keyCommand_;
    bool ok_;
    // The timer lives with the answerer, so ending the scope that holds one also ends its polling.
    QTimer timer_;
};

// The count field lands in stFire[0] and the speed field in stFire[1], the reverse of the order
// the constructor takes them.
TEST_F(ButtonPageTest, TheFireKeyDialogGivesTheFireKeysCountSpeedAndKey) {
    CKeyDlg& page = Page();
    {
        FireKeyAnswerer answer(QStringLiteral("20"), QStringLiteral("3"), 1, true);
        SendMessage(&page, kMsgMenuChoice, kFunFireKey, 2);
        ASSERT_TRUE(answer.answered);
    }
    KeyAssignment expected{};
    expected.dwFunID = kFunFireKey;
    expected.MatrixPos = DefaultKeyTable[2].MatrixPos;
    expected.stFire[0] = 3;     // count
    expected.stFire[1] = 20;    // speed
    expected.stFire[2] = 0xF0;  // left click
    EXPECT_EQ(std::memcmp(&Key(0, 2), &expected, sizeof expected), 0);
    EXPECT_EQ(Caption(page, 2), Label(AssignmentText(expected)));

    // Cancelled: the button keeps what it had.
    {
        FireKeyAnswerer answer(QStringLiteral("9"), QStringLiteral("9"), 0, false);
        SendMessage(&page, kMsgMenuChoice, kFunFireKey, 2);
        ASSERT_TRUE(answer.answered);
    }
    // Comparing against the first result shows that cancel leaves every byte of the key as it was.
    EXPECT_EQ(std::memcmp(&Key(0, 2), &expected, sizeof expected), 0);
}

using test::CaptureAnswerer;

// The capture writes a modifier byte to stCombo[0] and up to two key bytes after it: left Ctrl
// gives 0x01 and right Alt gives 0x40. A key with no modifier is stored as 0x020000A0 instead of
// the chosen 0x020000A1.
TEST_F(ButtonPageTest, KeyCombinationsComeFromTheCaptureDialog) {
    CKeyDlg& page = Page();
    constexpr CaptureAnswerer::Press kLeftCtrl{29, Qt::Key_Control}, kB{48, Qt::Key_B},
        kRightAlt{100, Qt::Key_Alt}, kF5{63, Qt::Key_F5};
    struct Case {
        std::vector<CaptureAnswerer::Press> keys;
        int result;
        uint32_t dwFunID;
        uint8_t combo[3];
    };
    const Case cases[] = {
        {{kLeftCtrl, kB}, IDOK, 0x020000A1, {0x01, 0x42, 0}},
        {{kRightAlt, kF5, kB}, IDOK, 0x020000A1, {0x40, 0x74, 0x42}},
        {{kB}, IDOK, 0x020000A0, {0, 0x42, 0}},
        {{kB}, IDCANCEL, 0, {}},  // cancelled: nothing changes
        {{}, IDOK, 0, {}},        // nothing pressed: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, result " << c.result);
        // Each case starts with no key event remembered from the previous capture.
        CMsgDlg::ResetPreviousKeyEvent();
        // Restoring the default first lets the unchanged cases compare the whole key with the
        // default table.
        Key(0, 3) = DefaultKeyTable[3];
        CaptureAnswerer answer(c.keys, c.result);
        SendMessage(&page, kMsgMenuChoice, 0x020000A1, 3);
        EXPECT_EQ(answer.message, Label(TextTable.tc_combo_tips));
        const KeyAssignment& k = Key(0, 3);
        if (c.dwFunID == 0) {
            EXPECT_EQ(std::memcmp(&k, &DefaultKeyTable[3], sizeof k), 0);
            continue;
        }
        EXPECT_EQ(k.dwFunID, c.dwFunID);
        // The fourth combo byte stays zero in every case.
        EXPECT_EQ(std::vector<int>(k.stCombo, k.stCombo + 4),
                  (std::vector<int>{c.combo[0], c.combo[1], c.combo[2], 0}));
        EXPECT_EQ(Caption(page, 3), Label(AssignmentText(k)));
    }
}

// A key mode must keep at least one left click. Replacing the only one is refused with tc_msg1 and
// the key stays as it was, but once slot 5 also clicks, slot 0 may change.
TEST_F(ButtonPageTest, TheLastLeftClickOfTheCurrentKeyModeStays) {
    CKeyDlg& page = Page();
    test::MessageDialogAnswerer answers;
    ASSERT_EQ(Key(0, 0).dwFunID, kFunLeftClick);  // the only left click of every key mode

    SendMessage(&page, kMsgMenuChoice, kRight, 0);
    EXPECT_EQ(Key(0, 0).dwFunID, kFunLeftClick);
    EXPECT_EQ(answers.Messages(), std::vector<std::string>{Label(TextTable.tc_msg1).toStdString()});

    SendMessage(&page, kMsgMenuChoice, kFunLeftClick, 5);  // left click is always accepted
    EXPECT_EQ(Key(0, 5).dwFunID, kFunLeftClick);
    SendMessage(&page, kMsgMenuChoice, kRight, 0);  // now another key keeps it
    EXPECT_EQ(Key(0, 0).dwFunID, kRight);

    // Key mode 2 is judged by its own table: there key 1 is still the only left click.
    page.onCommand(&page.ModeButton(1));
    SendMessage(&page, kMsgMenuChoice, kRight, 0);
    EXPECT_EQ(Key(1, 0).dwFunID, kFunLeftClick);
    EXPECT_EQ(answers.Messages().size(), 2u);
}

TEST_F(ButtonPageTest, TheKeyModeSwitchIsTheSameKeyInEveryKeyMode) {
    CKeyDlg& page = Page();
    ASSERT_EQ(pFile->KeyMode, 0);
    // Choosing the switch for slot 3 writes it into all three key modes at once, each with the
    // default MatrixPos.
    SendMessage(&page, kMsgMenuChoice, kFunKeyModeSwitch, 3);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(Key(m, 3).dwFunID, kFunKeyModeSwitch) << m;
        EXPECT_EQ(Key(m, 3).MatrixPos, DefaultKeyTable[3].MatrixPos);
    }
    EXPECT_EQ(Caption(page, 3), Label(TextTable.tc_msg31));

    // Another function for that key in key mode 2: the default comes back in modes 1 and 3.
    page.onCommand(&page.ModeButton(1));
    EXPECT_EQ(pFile->KeyMode, 1);
    // Replacing the switch in one mode gives the other two modes their default function back,
    // instead of leaving the switch there.
    SendMessage(&page, kMsgMenuChoice, kTriple, 3);
    EXPECT_EQ(Key(0, 3).dwFunID, DefaultKeyTable[3].dwFunID);
    EXPECT_EQ(Key(1, 3).dwFunID, kTriple);
    EXPECT_EQ(Key(2, 3).dwFunID, DefaultKeyTable[3].dwFunID);
    EXPECT_NE(DefaultKeyTable[3].dwFunID, kTriple);
}

TEST_F(ButtonPageTest, ModeButtonsSelectTheKeyModeAndShowItsKeys) {
    CKeyDlg& page = Page();
    // Mode index 2's slot 1 gets kPlay before the switch, so its caption proves the page reads the
    // newly selected table.
    Key(2, 1).dwFunID = kPlay;
    page.onCommand(&page.ModeButton(2));
    EXPECT_EQ(pFile->KeyMode, 2);
    EXPECT_TRUE(page.ModeButton(2).GetCheck());
    EXPECT_FALSE(page.ModeButton(0).GetCheck());
    EXPECT_EQ(Caption(page, 1), Label(TextTable.tc_PL));

    // Setting KeyMode behind the page's back is undone by the next command, here the precision
    // check, because the page writes its own selected mode back.
    pFile->KeyMode = 0;  // the store after every command writes the selected mode back
    page.onCommand(&page.Panel().PrecisionCheck());
    EXPECT_EQ(pFile->KeyMode, 2);

    page.onCommand(&page.ModeButton(0));
    EXPECT_EQ(Caption(page, 1), Label(TextTable.tc_menu));
}

TEST_F(ButtonPageTest, CaptionsFallBackToTheDefaultButAKeyThatIsOffStaysOff) {
    CKeyDlg& page = Page();
    Key(0, 6) = {};                  // no function: the mouse gets "off"
    Key(0, 7).dwFunID = 0x05000000;  // a macro that does not exist
    Key(0, 7).dwMacroID = 0x777777;
    // ShowKeyTexts(0) leaves a key with no function at zero, captioned tc_key_off. It replaces a
    // key naming a missing macro with the default assignment, caption and tooltip alike.
    page.ShowKeyTexts(0);
    EXPECT_EQ(Key(0, 6).dwFunID, 0u);
    EXPECT_EQ(Caption(page, 6), Label(TextTable.tc_key_off));
    EXPECT_EQ(std::memcmp(&Key(0, 7), &DefaultKeyTable[7], sizeof(KeyAssignment)), 0);
    EXPECT_EQ(Caption(page, 7), Label(AssignmentText(DefaultKeyTable[7])));
    EXPECT_EQ(page.KeyButton(7).toolTip(), Caption(page, 7));
}

TEST_F(ButtonPageTest, DeletedMacrosGiveTheirKeysBackToTheDefaults) {
    CKeyDlg& page = Page();
    AddMacro(0x111111, u"Gone");
    AddMacro(0x222222, u"Kept");
    auto assign = [](int m, int slot, uint32_t id) {
        Key(m, slot).dwFunID = 0x05000000;
        Key(m, slot).dwMacroID = id;
    };
    assign(0, 2, 0x111111);
    assign(2, 5, 0x111111);
    assign(1, 4, 0x222222);
    // ShowProfile(nullptr) refreshes the captions from the current profile.
    page.ShowProfile(nullptr);
    EXPECT_EQ(Caption(page, 2), Label(TextTable.tc_msg25) + " - Gone");

    RemoveMacro(0x111111);
    // RemoveMissingMacros resets every key, in every mode, that names a removed macro to its
    // default. Keys naming macros that remain are kept.
    page.RemoveMissingMacros();
    EXPECT_EQ(std::memcmp(&Key(0, 2), &DefaultKeyTable[2], sizeof(KeyAssignment)), 0);
    EXPECT_EQ(std::memcmp(&Key(2, 5), &DefaultKeyTable[5], sizeof(KeyAssignment)), 0);
    EXPECT_EQ(Key(1, 4).dwMacroID, 0x222222u);
    EXPECT_EQ(Caption(page, 2), Label(AssignmentText(DefaultKeyTable[2])));
}

TEST_F(ButtonPageTest, LayoutForTheSensorsKeysAndKeyModes) {
    CKeyDlg& page = Page();
    page.show();
    // Assignments in modes 0 and 2 come first so that the layout's reset to defaults can be seen.
    SendMessage(&page, kMsgMenuChoice, kTriple, 1);
    SendMessage(&page, kMsgMenuChoice, kPlay, 6);
    page.onCommand(&page.ModeButton(2));
    SendMessage(&page, kMsgMenuChoice, kPlay, 2);
    ASSERT_EQ(Caption(page, 2), Label(TextTable.tc_PL));

    pSensorCfg->KeyCount = 5;
    pSensorCfg->ModeCount = 2;
    page.LayoutForSensor();
    for (int i = 0; i < kKeySlots; ++i) {
        // Only the first KeyCount buttons show, 43 px apart from y 116: the fifth sits at 116 + 4
        // × 43 = 288.
        EXPECT_EQ(page.KeyButton(i).isVisible(), i < 5) << i;
        if (i < 5) {
            EXPECT_EQ(page.KeyButton(i).pos(), QPoint(90, 116 + i * 43)) << i;
        }
    }
    // Mode buttons stand 100 px apart on y 70, and with ModeCount 2 the third is hidden.
    EXPECT_EQ(page.ModeButton(0).pos(), QPoint(53, 70));
    EXPECT_EQ(page.ModeButton(1).pos(), QPoint(153, 70));
    EXPECT_TRUE(page.ModeButton(0).isVisible());
    EXPECT_FALSE(page.ModeButton(2).isVisible());
    // Every key of every key mode is the sensor's default again, in key mode 1.
    EXPECT_EQ(pFile->KeyMode, 0);
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(std::memcmp(pFile->Key[m], DefaultKeyTable, sizeof DefaultKeyTable), 0) << m;
    EXPECT_TRUE(page.ModeButton(0).GetCheck());
    EXPECT_EQ(Caption(page, 1), Label(TextTable.tc_menu));
    EXPECT_EQ(Caption(page, 2), Label(TextTable.tc_middle));
    EXPECT_EQ(Caption(page, 6), Label(AssignmentText(DefaultKeyTable[6])));  // hidden, shown

    // The numbers of the five keys are drawn, none beside the hidden rows.
    const QImage shot = page.grab().toImage();
    // differs compares the grab with the page's background. At x 60, 13 px below a row's top lies
    // in its number: row index 4 at 301 is drawn, row index 5 at 344 is not.
    auto differs = [&](QPoint at) { return shot.pixel(at) != page.Background().pixel(at); };
    EXPECT_TRUE(differs(QPoint(60, 116 + 4 * 43 + 13)));
    EXPECT_FALSE(differs(QPoint(60, 116 + 5 * 43 + 13)));

    // With one key mode no mode button shows at all, not even the first.
    pSensorCfg->ModeCount = 1;
    page.LayoutForSensor();
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(page.ModeButton(k).isVisible()) << k;
    pSensorCfg->ModeCount = 2;  // back from one key mode: both buttons show again
    page.LayoutForSensor();
    EXPECT_TRUE(page.ModeButton(0).isVisible());
    EXPECT_TRUE(page.ModeButton(1).isVisible());
}

TEST_F(ButtonPageTest, PanelFramesLeaveTheirTopEdgeOpenForTheTitle) {
    CKeyDlg& page = Page();
    const QImage shot = page.grab().toImage();
    // Frames start at x1, the left panel at 10 and the right at 912 − 330 = 582. On the top edge
    // at y 35, x1 + 10 and x1 + 150 are frame colour while x1 + 22 shows the background, the gap
    // for the title.
    const QRgb frame = qRgb(0x34, 0x36, 0x3E);
    for (int x1 : {10, 912 - 330}) {
        SCOPED_TRACE(x1);
        EXPECT_EQ(shot.pixel(x1 + 10, 35), frame);
        EXPECT_EQ(shot.pixel(x1 + 150, 35), frame);
        EXPECT_EQ(shot.pixel(x1, 300), frame);
        EXPECT_EQ(shot.pixel(x1 + 100, 480), frame);
        EXPECT_EQ(shot.pixel(x1 + 22, 35), page.Background().pixel(x1 + 22, 35));  // open
    }
    // x 902 lies on the right panel's right edge.
    EXPECT_EQ(shot.pixel(902, 300), frame);
}

TEST_F(ButtonPageTest, AssignKeyWithoutAUsableProfileDoesNothing) {
    CKeyDlg& page = Page();
    const ProfileData before = *pFile;
    // A profile Id of 0 makes a menu choice change nothing. The Id is restored before the
    // comparison so that only the choice is judged.
    pFile->Id = 0;
    SendMessage(&page, kMsgMenuChoice, kTriple, 2);
    pFile->Id = before.Id;
    KeyAssignment a{};
    a.dwFunID = kTriple;
    // kMsgAssignKey acts only when its sender is a key button. Sent from the page itself it
    // changes nothing; sent from key button 2 it stores the given assignment.
    SendMessage(&page, kMsgAssignKey, reinterpret_cast<uintptr_t>(&page),
                reinterpret_cast<intptr_t>(&a));
    EXPECT_EQ(std::memcmp(pFile, &before, sizeof before), 0);
    SendMessage(&page, kMsgAssignKey, reinterpret_cast<uintptr_t>(&page.KeyButton(2)),
                reinterpret_cast<intptr_t>(&a));
    EXPECT_EQ(Key(0, 2).dwFunID, kTriple);

    pFile = nullptr;  // no current profile: nothing to show, store or change
    // Each of these calls only has to return; there is no profile to compare.
    SendMessage(&page, kMsgMenuChoice, kMiddle, 2);
    page.StoreToProfile(nullptr);
    page.RemoveMissingMacros();
}

TEST_F(ButtonPageTest, ADamagedKeyModeIsShownAsKeyModeOne) {
    CKeyDlg& page = Page();
    // A KeyMode outside 0 to 2 is reset to 0 by ShowProfile, with the first mode button checked
    // and later choices going to mode 0.
    pFile->KeyMode = 7;
    page.ShowProfile(nullptr);
    EXPECT_EQ(pFile->KeyMode, 0);
    EXPECT_TRUE(page.ModeButton(0).GetCheck());
    SendMessage(&page, kMsgMenuChoice, kTriple, 2);
    EXPECT_EQ(Key(0, 2).dwFunID, kTriple);
}

}  // namespace
}  // namespace velmar
