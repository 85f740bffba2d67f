// The tray icon's clicks on both kinds of tray: a StatusNotifierItem tray (a watcher with a
// registered host on the session bus) reports a click as an activation, which opens the window
// as the double-click does; an XEmbed tray reports the double-click itself, and a single click
// there does nothing. The icon's own context menu. Balloons in a session without a tray host,
// which go to the desktop's notification service.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <algorithm>
#include <atomic>

#include "gui/platform/message_event.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/tray_icon.h"
#include "platform/log.h"
#include "support/fake_session_bus.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// A StatusNotifierItem watcher; hostRegistered says whether a panel has registered with it.
void AddWatcher(test::FakeSessionBus& bus, std::atomic<bool>* hostRegistered) {
    bus.ServeBoolean("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                     "IsStatusNotifierHostRegistered",
                     [hostRegistered] { return bool(*hostRegistered); });
    ASSERT_TRUE(bus.Own("org.kde.StatusNotifierWatcher"));
}

// What reaches the window for each kind of click.
std::vector<test::Received> Clicks(TrayIcon& tray, test::RecordingWindow& window) {
    window.messages.clear();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick,
                        QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        emit tray.Icon()->activated(reason);
        QCoreApplication::processEvents();
    }
    return window.messages;
}

TEST(TrayIcon, ActivationOpensTheWindowOnlyOnStatusNotifierTrays) {
    test::FakeSessionBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon missing)";
    test::RecordingWindow window;
    const test::Received open{kMsgTrayNotify, 0, WM_LBUTTONDBLCLK};
    const test::Received menu{kMsgTrayNotify, 0, WM_RBUTTONUP};

    {  // No watcher on the bus: an XEmbed tray.
        TrayIcon tray(&window);
        tray.Add(QStringLiteral("Velmar"));
        EXPECT_FALSE(tray.ActivationOpens());
        EXPECT_EQ(Clicks(tray, window), (std::vector<test::Received>{open, menu}));
    }

    std::atomic<bool> hostRegistered = false;
    AddWatcher(bus, &hostRegistered);
    {  // A watcher without a host shows nothing: the toolkit stays with XEmbed.
        TrayIcon tray(&window);
        tray.Add(QStringLiteral("Velmar"));
        EXPECT_FALSE(tray.ActivationOpens());
    }

    hostRegistered = true;
    {
        TrayIcon tray(&window);
        tray.Add(QStringLiteral("Velmar"));
        EXPECT_TRUE(tray.ActivationOpens());
        EXPECT_EQ(Clicks(tray, window), (std::vector<test::Received>{open, open, menu}));
    }
}

TEST(TrayIcon, TheContextMenuIsTheIconsOwnAndPostsShowAndQuit) {
    TextTable.tc_config = u"Configure";
    TextTable.tc_exit = u"Exit";
    test::RecordingWindow window;
    TrayIcon tray(&window);
    tray.Add(QStringLiteral("Velmar"));
    QMenu* menu = tray.Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(tray.Icon()->contextMenu(), menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Configure"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Exit"));

    window.messages.clear();
    menu->popup(QPoint(10, 10));
    actions[0]->trigger();
    actions[2]->trigger();
    menu->hide();
    test::ProcessEvents();
    EXPECT_EQ(window.messages,
              (std::vector<test::Received>{
                  {WM_COMMAND, kCmdShow, 0}, {WM_COMMAND, kCmdQuit, 0}, {WM_NULL, 0, 0}}));
    TextTable = {};
}

class TrayNotificationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon missing)";
        LogInit(1);
    }
    void TearDown() override { LogReset(); }
    int LogLines(const std::string& fragment) const {
        const std::vector<std::string> entries = log_.entries();
        return int(std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.find(fragment) != std::string::npos;
        }));
    }

    test::FakeSessionBus bus_;
    test::LogRecorder log_;
    test::RecordingWindow window_;
};

TEST_F(TrayNotificationTest, WithoutATrayHostBalloonsBecomeNotificationsThatReplaceTheLast) {
    ASSERT_TRUE(bus_.ServeNotifications());
    test::TrayHostScope noHost(false);
    TrayIcon tray(&window_);
    tray.Add(QStringLiteral("Velmar"));
    EXPECT_FALSE(tray.HostPresent());

    tray.ShowBalloon(QStringLiteral("DPI  1000"));
    ASSERT_TRUE(test::WaitUntil([&] { return tray.BalloonCount() == 1; }, 5000));
    EXPECT_EQ(tray.LastBalloon(), QStringLiteral("DPI  1000"));
    tray.ShowBalloon(QString(300, 'x'));
    ASSERT_TRUE(test::WaitUntil([&] { return tray.BalloonCount() == 2; }, 5000));
    EXPECT_EQ(tray.LastBalloon(), QString(255, 'x'));

    const std::vector<test::NotifyCall> calls = bus_.NotifyCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].appName, "Velmar");
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].summary, "Info");
    EXPECT_EQ(calls[0].body, "DPI  1000");
    EXPECT_TRUE(calls[0].actions.empty());
    EXPECT_EQ(calls[0].hints, 0u);
    EXPECT_EQ(calls[0].timeout, 10000);
    EXPECT_EQ(calls[1].replacesId, 1u);  // the id the service gave the first
    EXPECT_EQ(calls[1].body, std::string(255, 'x'));
}

TEST_F(TrayNotificationTest, WithATrayHostBalloonsStayInTheTray) {
    ASSERT_TRUE(bus_.ServeNotifications());
    {
        test::TrayHostScope host(true);
        TrayIcon tray(&window_);
        tray.Add(QStringLiteral("Velmar"));
        EXPECT_TRUE(tray.HostPresent());
        tray.ShowBalloon(QStringLiteral("in the tray"));
        EXPECT_EQ(tray.BalloonCount(), 1);
        EXPECT_EQ(tray.LastBalloon(), QStringLiteral("in the tray"));
    }
    // A later notification arrives alone: the tray's balloon never reached the service.
    test::TrayHostScope noHost(false);
    TrayIcon tray(&window_);
    tray.Add(QStringLiteral("Velmar"));
    tray.ShowBalloon(QStringLiteral("notified"));
    ASSERT_TRUE(test::WaitUntil([&] { return tray.BalloonCount() == 1; }, 5000));
    const std::vector<test::NotifyCall> calls = bus_.NotifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "notified");
}

TEST_F(TrayNotificationTest, WithNeitherTrayNorServiceNothingShowsAndThatIsLoggedOnce) {
    test::TrayHostScope noHost(false);
    TrayIcon tray(&window_);
    tray.Add(QStringLiteral("Velmar"));
    const std::string note = "No tray and no notification service";
    tray.ShowBalloon(QStringLiteral("first"));
    tray.ShowBalloon(QStringLiteral("second"));
    ASSERT_TRUE(test::WaitUntil([&] { return LogLines(note) > 0; }, 5000));

    // Once a service is there, the next balloon reaches it; by its answer the second balloon's
    // failure is in, and it was not told again.
    ASSERT_TRUE(bus_.ServeNotifications());
    tray.ShowBalloon(QStringLiteral("third"));
    ASSERT_TRUE(test::WaitUntil([&] { return tray.BalloonCount() == 1; }, 5000));
    EXPECT_EQ(tray.LastBalloon(), QStringLiteral("third"));
    EXPECT_EQ(LogLines(note), 1);
    ASSERT_EQ(bus_.NotifyCalls().size(), 1u);
}

}  // namespace
}  // namespace velmar
