// The main window's shell: layout, page tabs, hide to the tray (only where a tray host shows the
// icon), the visibility guard, the show and quit commands, the tray menu and balloons, the profile
// menu. The tests run with a tray host unless they say otherwise.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/dialogs/menu_library.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "support/fake_session_bus.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

TEST(BuiltInAppIcon, DrawsItsSizesWhenAskedFor) {
    const QIcon icon = BuiltInAppIcon();
    EXPECT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 6);
    for (int asked : {16, 22, 24, 32, 48, 64, 20}) {
        const QImage image = icon.pixmap(asked).toImage();
        EXPECT_EQ(image.size(), QSize(asked, asked)) << asked;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << asked;          // outside the hexagon
        EXPECT_GT(image.pixelColor(asked / 2, 2).alpha(), 0) << asked;  // its rim
    }
    EXPECT_EQ(icon.pixmap(200).size(), QSize(64, 64));  // never drawn larger than its largest size
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shipped cfg.ini's sensors: the pages lay themselves out for one of them.
        ASSERT_TRUE(LoadOptions());
        AppOptions.BtnTips = 1;
        AppOptions.Suwnd = 1;
        TextTable.tc_title = u"Velmar";
        TextTable.tc_config = u"Configure";
        TextTable.tc_exit = u"Exit";
        TextTable.tc_msg32 = u"Export";
        TextTable.tc_msg33 = u"Import";
        TextTable.tc_msg15 = u"No mouse";
        TextTable.tc_page1 = u"Buttons";
        setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
        // Where the window saves: a save that fails would ask the user to read why.
        platform::SetDataFolder(data_.folder());
    }
    void TearDown() override {
        platform::SetDataFolder(u"");
        unsetenv("VELMAR_DEVICE_LIB");
        CloseMenu();
        ResetSensorTable();
        TextTable = {};
    }
    std::unique_ptr<CVelmarDlg> Make(int trayIcon) {
        AppOptions.TrayIcon = trayIcon;
        auto dlg = std::make_unique<CVelmarDlg>();
        dlg->Init();
        test::ProcessEvents();
        return dlg;
    }
    test::SkinFixture skin_;
    test::TempDir data_;
    test::MessageBoxRecorder boxes_;
    test::TrayHostScope trayHost_{true};
};

TEST_F(MainWindowTest, LayoutFollowsTheSkin) {
    auto dlg = Make(0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->size(), QSize(960, 700));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Velmar"));
    EXPECT_EQ(dlg->MinimiseButton().geometry(), QRect(890, 11, 24, 24));
    EXPECT_EQ(dlg->ExitButton().geometry().topLeft(), QPoint(917, 11));
    EXPECT_EQ(dlg->CancelButton().geometry(), QRect(870, 646, 76, 40));
    EXPECT_EQ(dlg->PageTab(1).geometry(), QRect(QPoint(191, 51), QPoint(312, 80)));
    EXPECT_EQ(dlg->ProfileButton(4).geometry(), QRect(322 + 4 * 126, 598, 103, 34));
    EXPECT_EQ(dlg->PageTab(0).Caption(), QStringLiteral("Buttons"));
    EXPECT_TRUE(dlg->PageTab(0).GetCheck());
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(MainWindowTest, PageTabsSwitchPagesInTheirOwnOrder) {
    auto dlg = Make(0);
    const int expected[4] = {1, 3, 2, 5};
    for (int i = 0; i < 4; ++i) {
        dlg->PageTab(i).click();
        EXPECT_EQ(dlg->CurrentPage(), expected[i]);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(dlg->PageTab(j).GetCheck(), i == j);
    }
}

TEST_F(MainWindowTest, MissingSkinShowsTheErrorAndEnds) {
    platform::SetExeFolder(u"/nonexistent/");
    AppOptions.TrayIcon = 3;
    CVelmarDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes_.boxes(), (std::vector<test::RecordedBox>{{"Load skins failed.", "Error"}}));
    EXPECT_EQ(boxes_.icons(), std::vector<platform::MessageIcon>{platform::MessageIcon::None});
    // Only the rest of the layout is skipped: the title, the tray icon and the show command
    // (its "no mouse" balloon) still happen before the window closes itself.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Velmar"));
    EXPECT_TRUE(dlg.Tray().Exists());
    EXPECT_EQ(dlg.Tray().LastBalloon(), QStringLiteral("No mouse"));
}

TEST_F(MainWindowTest, WithTrayIconOneTheWindowStaysHiddenUntilShown) {
    auto dlg = Make(1);
    EXPECT_FALSE(dlg->ShowAllowed());
    dlg->show();  // the modal loop's own show is refused
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->Tray().Exists());

    PostMessage(dlg.get(), kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
    test::ProcessEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->ShowAllowed());
}

// Without a tray host the icon shows nowhere: a window hidden into it could never come back, so
// TrayIcon 1 starts shown and exit ends the dialog as with no icon.
TEST_F(MainWindowTest, ExitHidesToTheTrayOnlyWhereATrayHostShowsIt) {
    test::FakeSessionBus bus;  // the "no mouse" notifications stay off the desktop's bus
    for (const bool host : {true, false})
        for (const int tray : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "TrayIcon " << tray << (host ? "" : ", no host"));
            test::TrayHostScope scope(host);
            auto dlg = Make(tray);
            const bool icon = tray == 1 || tray == 3, hides = icon && host;
            EXPECT_EQ(dlg->Tray().Exists(), icon);
            EXPECT_EQ(dlg->Tray().HostPresent(), hides);
            EXPECT_EQ(dlg->isVisible(), !(tray == 1 && host));  // shown at start
            dlg->ShowCommand();
            dlg->ExitButton().click();
            test::ProcessEvents();
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(dlg->result(), hides ? 0 : IDCANCEL);
            if (hides) {  // and the show command brings it back
                SendMessage(dlg.get(), WM_COMMAND, kCmdShow, 0);
                EXPECT_TRUE(dlg->isVisible());
            }
        }
}

TEST_F(MainWindowTest, DoModalSurvivesHidingAndEndsOnQuit) {
    AppOptions.TrayIcon = 3;
    CVelmarDlg dlg;
    QTimer::singleShot(30, [&dlg] { dlg.CancelButton().click(); });  // hides, loop goes on
    QTimer::singleShot(80, [&dlg] {
        EXPECT_FALSE(dlg.isVisible());
        PostMessage(&dlg, WM_COMMAND, kCmdQuit, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(MainWindowTest, EnterEscapeSpaceAndF1DoNothing) {
    auto dlg = Make(0);
    for (auto [evdev, qtKey] : {std::pair{28, int(Qt::Key_Return)},
                                {1, Qt::Key_Escape},
                                {57, Qt::Key_Space},
                                {59, Qt::Key_F1}})
        test::SendKey(dlg.get(), evdev, qtKey, false);
    test::ProcessEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 0);
}

TEST_F(MainWindowTest, TrayMenuOffersShowAndQuit) {
    auto dlg = Make(3);
    // The right click is answered; the menu is the icon's own, which the tray opens.
    EXPECT_EQ(SendMessage(dlg.get(), kMsgTrayNotify, 0, WM_RBUTTONUP), 1);
    QMenu* menu = dlg->Tray().Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(dlg->Tray().Icon()->contextMenu(), menu);
    EXPECT_FALSE(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Configure"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Exit"));
    actions[2]->trigger();
    test::ProcessEvents();
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MainWindowTest, BalloonsNeedATrayIcon) {
    auto without = Make(2);
    without->Tray().ShowBalloon(QStringLiteral("DPI  1000"));
    EXPECT_EQ(without->Tray().BalloonCount(), 0);
    auto with = Make(3);
    const int before = with->Tray().BalloonCount();  // the start's "no mouse"
    with->Tray().ShowBalloon(QString(300, 'x'));
    EXPECT_EQ(with->Tray().BalloonCount(), before + 1);
    EXPECT_EQ(with->Tray().LastBalloon().size(), 255);
}

TEST_F(MainWindowTest, WithoutAMouseTheShowCommandTellsAndStaysHiddenUnlessSuwnd) {
    setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
    AppOptions.Suwnd = 0;
    auto hidden = Make(3);
    EXPECT_FALSE(hidden->DeviceOpen());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(hidden->Tray().BalloonCount(), 1);
    EXPECT_EQ(hidden->Tray().LastBalloon(), QStringLiteral("No mouse"));

    AppOptions.Suwnd = 1;
    auto shown = Make(3);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->Tray().BalloonCount(), 1);
    unsetenv("VELMAR_DEVICE_LIB");
}

TEST_F(MainWindowTest, WithTheSimulatedMouseTheWindowOpensWithoutBalloon) {
    test::TempDir sim;
    setenv("VELMAR_SIM_DIR", sim.path().c_str(), 1);
    setenv("VELMAR_DEVICE_LIB", (test::BinDir() / "libLowerdevSim.so").c_str(), 1);
    ASSERT_TRUE(LoadOptions());  // the shipped cfg.ini: the simulated mouse's sensor
    test::LogRecorder log;
    LogInit(1);
    AppOptions.Pop = 0;
    AppOptions.Suwnd = 0;
    auto dlg = Make(3);
    std::string why;
    for (const std::string& e : log.entries())
        why += e + "\n";
    EXPECT_TRUE(dlg->DeviceOpen()) << why;
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Tray().BalloonCount(), 0);
    unsetenv("VELMAR_DEVICE_LIB");
    unsetenv("VELMAR_SIM_DIR");
}

TEST_F(MainWindowTest, AMouseThatCannotBeOpenedIsToldOnceAtStartAndAtEveryApply) {
    // A library that finds the mouse's node but may not open it (permission).
    setenv("VELMAR_DEVICE_LIB", (test::BinDir() / "libLowerdevFake.so").c_str(), 1);
    setenv("VELMAR_FAKE_OPEN_ERRNO", "13", 1);
    auto dlg = Make(3);
    EXPECT_FALSE(dlg->DeviceOpen());
    EXPECT_EQ(dlg->Tray().BalloonCount(), 0);  // never "no mouse"
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    const std::string told = boxes_.boxes()[0].text;
    EXPECT_NE(told.find("/dev/hidraw7"), std::string::npos) << told;
    EXPECT_NE(told.find("udev rule"), std::string::npos) << told;
    EXPECT_EQ(boxes_.boxes()[0].title, "Warning");

    dlg->ShowCommand();  // the same failure is not told again by itself
    EXPECT_EQ(boxes_.boxes().size(), 1u);
    // The status line says so, and a click on it tells what to do again.
    EXPECT_EQ(dlg->Status().DeviceState(), StatusLine::Device::Denied);
    EXPECT_NE(dlg->Status().toolTip().indexOf("udev rule"), -1);
    QTest::mouseClick(&dlg->Status(), Qt::LeftButton, {}, QPoint(20, 18));
    ASSERT_EQ(boxes_.boxes().size(), 2u);
    EXPECT_EQ(boxes_.boxes()[1].text, told);
    test::MessageDialogAnswerer answers;
    dlg->ApplyButton().click();  // asked for, it is told again, instead of "No mouse"
    EXPECT_EQ(boxes_.boxes().size(), 3u);
    EXPECT_TRUE(answers.Messages().empty());
    unsetenv("VELMAR_FAKE_OPEN_ERRNO");
    unsetenv("VELMAR_DEVICE_LIB");
}

TEST_F(MainWindowTest, AWatchThatCannotRunIsToldOnce) {
    setenv("VELMAR_DEVICE_LIB", (test::BinDir() / "libLowerdevFake.so").c_str(), 1);
    setenv("VELMAR_FAKE_WATCH_ERRNO", "1", 1);  // EPERM: no device events in this sandbox
    AppOptions.AutoSw = 1;
    auto dlg = Make(3);
    EXPECT_TRUE(dlg->DeviceOpen());
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_NE(boxes_.boxes()[0].text.find("cannot be followed"), std::string::npos);
    EXPECT_NE(boxes_.boxes()[0].text.find("Operation not permitted"), std::string::npos);
    unsetenv("VELMAR_FAKE_WATCH_ERRNO");
    unsetenv("VELMAR_DEVICE_LIB");
}

TEST_F(MainWindowTest, PressOnTheProfileLabelOpensTheProfileMenu) {
    ASSERT_TRUE(LoadMenuLibrary());
    auto dlg = Make(0);
    const QPoint local(170, 615);
    QMouseEvent press(QEvent::MouseButtonPress, local, dlg->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.get(), &press);
    QWidget* menu = OpenMenuPopup(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->height(), 2 * 20 + 2);
    // Any command closes the menu first.
    dlg->PageTab(1).click();
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
}

}  // namespace
}  // namespace velmar
