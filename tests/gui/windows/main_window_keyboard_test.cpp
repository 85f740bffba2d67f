// The main window with the keyboard alone: Tab walks every control in reading order, Space and
// Enter act on the control the keyboard reached, the profile label is a button for the keyboard,
// and with no control reached by the keyboard Enter, Escape and Space still do nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <vector>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/controls/focus_ring.h"
#include "gui/dialogs/menu_library.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

constexpr int kEvdevTab = 15, kEvdevEnter = 28, kEvdevEscape = 1, kEvdevSpace = 57, kEvdevF1 = 59;

class MainWindowKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadOptions());
        AppOptions.Suwnd = 1;
        AppOptions.TrayIcon = 0;
        LoadTextTable(platform::ExeFolder() + u"text.xml");
        setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
        platform::SetDataFolder(data_.folder());
        LoadMenuLibrary();
        dlg_ = std::make_unique<CVelmarDlg>();
        dlg_->Init();
        test::ProcessEvents();
        dlg_->activateWindow();
        ASSERT_TRUE(test::WaitUntil([this] { return dlg_->isActiveWindow(); }));
    }
    void TearDown() override {
        CloseMenu();
        KeyboardFocus::End();
        dlg_.reset();
        platform::SetDataFolder(u"");
        unsetenv("VELMAR_DEVICE_LIB");
        ResetSensorTable();
        TextTable = {};
    }
    void Press(int evdev, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        test::SendKey(dlg_.get(), evdev, qtKey, false, mods);
        test::SendKey(dlg_.get(), evdev, qtKey, true, mods);
        test::ProcessEvents();
    }
    // Tabs from the first control until w has the focus; false when Tab never gets there.
    bool TabTo(QWidget* w) {
        for (int i = 0; i < 80 && QApplication::focusWidget() != w; ++i)
            Press(kEvdevTab, Qt::Key_Tab);
        return QApplication::focusWidget() == w && KeyboardFocus::Shown(w);
    }
    CKeyDlg& KeyPage() { return *static_cast<CKeyDlg*>(dlg_->Pages().keyEditor); }

    test::SkinFixture skin_;
    test::TempDir data_;
    test::MessageBoxRecorder boxes_;
    test::TrayHostScope trayHost_{true};
    std::unique_ptr<CVelmarDlg> dlg_;
};

TEST_F(MainWindowKeyboardTest, TabWalksTheWindowAndTheButtonsPageInReadingOrder) {
    CKeyDlg& page = KeyPage();
    RatePanel& panel = page.Panel();
    struct Stop {
        QWidget* widget;
        const char* what;
    };
    std::vector<Stop> expected = {
        {&dlg_->MinimiseButton(), "minimise"}, {&dlg_->ExitButton(), "exit"},
        {&dlg_->PageTab(0), "tab 1"},          {&dlg_->PageTab(1), "tab 2"},
        {&dlg_->PageTab(2), "tab 3"},          {&dlg_->PageTab(3), "tab 4"},
    };
    for (int k = 0; k < 3; ++k)
        expected.push_back({&page.ModeButton(k), "mode"});
    for (int i = 0; i < 8; ++i)  // the sensor's buttons: all eight on the shipped one
        expected.push_back({&page.KeyButton(i), "key button"});
    for (Stop s : std::vector<Stop>{{&panel.RateSlider().Thumb(), "report rate"},
                                    {&panel.SpeedSlider().Thumb(), "pointer speed"},
                                    {&panel.PrecisionCheck(), "precision"},
                                    {&panel.ScrollSlider().Thumb(), "scroll lines"},
                                    {&panel.OneScreenCheck(), "one screen"},
                                    {&panel.DoubleClickSlider().Thumb(), "double-click"},
                                    {&dlg_->ProfileMenuButton(), "profile label"}})
        expected.push_back(s);
    for (int i = 0; i < 5; ++i)
        expected.push_back({&dlg_->ProfileButton(i), "profile"});
    for (Stop s : std::vector<Stop>{{&dlg_->RestoreButton(), "restore"},
                                    {&dlg_->ApplyButton(), "apply"},
                                    {&dlg_->CancelButton(), "cancel"},
                                    {&dlg_->MinimiseButton(), "minimise again"}})
        expected.push_back(s);

    // No control has the focus at the start: the window keeps it.
    ASSERT_EQ(QApplication::focusWidget(), dlg_.get());
    for (size_t i = 0; i < expected.size(); ++i) {
        Press(kEvdevTab, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i].widget)
            << "stop " << i << ": " << expected[i].what;
    }
    // Shift+Tab walks back.
    Press(kEvdevTab, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &dlg_->CancelButton());
}

TEST_F(MainWindowKeyboardTest, SpaceAndEnterActOnTheControlTheKeyboardReached) {
    ASSERT_TRUE(TabTo(&dlg_->PageTab(1)));
    Press(kEvdevSpace, Qt::Key_Space);
    EXPECT_EQ(dlg_->CurrentPage(), 3);
    EXPECT_TRUE(dlg_->PageTab(1).GetCheck());
    EXPECT_FALSE(dlg_->PageTab(0).GetCheck());

    // The advanced page's controls follow its tab and come before the profile row.
    auto* advanced = static_cast<CAdvDlg*>(dlg_->Pages().advancedEditor);
    Press(kEvdevTab, Qt::Key_Tab);
    Press(kEvdevTab, Qt::Key_Tab);
    Press(kEvdevTab, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &advanced->StageCheck(0));

    ASSERT_TRUE(TabTo(&dlg_->ProfileButton(2)));
    Press(kEvdevEnter, Qt::Key_Return);
    EXPECT_EQ(dlg_->CurrentProfileIndex(), 2);
    EXPECT_TRUE(dlg_->ProfileButton(2).GetCheck());
    EXPECT_FALSE(dlg_->ProfileButton(0).GetCheck());
    EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(MainWindowKeyboardTest, AButtonThatLostKeyboardFocusToTheMouseTakesNoKeys) {
    // Exit reached with Tab, then a click elsewhere: Exit keeps the focus (a click focuses no
    // button), but Enter, Space and Escape must not press it.
    ASSERT_TRUE(TabTo(&dlg_->ExitButton()));
    const QPoint local(480, 20);
    QMouseEvent press(QEvent::MouseButtonPress, local, dlg_->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg_.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, dlg_->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg_.get(), &release);
    EXPECT_FALSE(KeyboardFocus::Active());
    for (auto [evdev, key] : {std::pair{kEvdevEnter, int(Qt::Key_Return)},
                              {kEvdevSpace, Qt::Key_Space},
                              {kEvdevEscape, Qt::Key_Escape},
                              {kEvdevF1, Qt::Key_F1}})
        Press(evdev, key);
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_EQ(dlg_->result(), 0);
}

TEST_F(MainWindowKeyboardTest, TheProfileLabelIsAButtonForTheKeyboardOnly) {
    ASSERT_TRUE(MenuLibraryLoaded());
    CPngBtn& label = dlg_->ProfileMenuButton();
    EXPECT_EQ(label.geometry(), CVelmarDlg::ProfileMenuArea());
    // A click there still reaches the window, which opens the menu on the press.
    EXPECT_NE(dlg_->childAt(CVelmarDlg::ProfileMenuArea().center()), &label);

    ASSERT_TRUE(TabTo(&label));
    for (auto [evdev, key] :
         {std::pair{kEvdevSpace, int(Qt::Key_Space)}, {kEvdevEnter, Qt::Key_Return}}) {
        Press(evdev, key);
        QWidget* menu = OpenMenuPopup(0);
        ASSERT_NE(menu, nullptr);
        // Below the label, not where some earlier mouse press took place.
        EXPECT_EQ(menu->pos(),
                  dlg_->mapToGlobal(CVelmarDlg::ProfileMenuArea().bottomLeft() + QPoint(0, 1)));
        CloseMenu();
    }
}

}  // namespace
}  // namespace velmar
