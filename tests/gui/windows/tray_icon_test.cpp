// The tray icon's clicks on both kinds of tray: a StatusNotifierItem tray (a watcher with a
// registered host on the session bus) reports a click as an activation, which opens the window
// as the double-click does; an XEmbed tray reports the double-click itself, and a single click
// there does nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <atomic>

#include "gui/platform/message_event.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/tray_icon.h"
#include "support/fake_session_bus.h"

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

}  // namespace
}  // namespace velmar
