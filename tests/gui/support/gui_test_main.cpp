// The widget tests run with a QApplication on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/controls/skin_image.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a tray host (none offscreen) balloons become desktop notifications: a test run
    // never sends them to the desktop's own session bus. A test that looks at them starts a bus
    // of its own (FakeSessionBus).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmar-test-session-bus");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    velmar::InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
