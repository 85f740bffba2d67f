#include "gui/support/gui_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/support/shipped_colours.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar::test {

SkinFixture::SkinFixture() {
    ClearSkinImages();
    platform::SetExeFolder(platform::ToUtf16((BinDir() / "").string()));
    AppOptions = {};
    AppOptions.BtnTips = 1;
    AppOptions.Suwnd = 1;
    UseShippedTextColours();
}

SkinFixture::~SkinFixture() {
    ClearSkinImages();
    platform::SetExeFolder(u"");
    AppOptions = {};
}

void ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void SendKey(QWidget* window, int evdevCode, int qtKey, bool release, Qt::KeyboardModifiers mods) {
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, qtKey, mods,
                    static_cast<quint32>(evdevCode ? evdevCode + 8 : 0), 0, 0);
    QObject* target = window->windowHandle() ? static_cast<QObject*>(window->windowHandle())
                                             : static_cast<QObject*>(window);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace velmar::test
