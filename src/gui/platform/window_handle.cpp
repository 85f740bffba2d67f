#include "gui/platform/window_handle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>

#include "gui/platform/message_event.h"
#include "gui/platform/posted_call.h"
#include "platform/thread_handoff.h"

namespace velmar::platform {

namespace {

// A message on its way from another thread, addressed by handle rather than by object: the
// window may be gone by the time it arrives.
class RoutedEvent : public QEvent {
  public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x7E2);
    RoutedEvent(WindowHandle handle, uint32_t msg, WPARAM w, LPARAM l)
        : QEvent(kType), handle(handle), msg(msg), wParam(w), lParam(l) {}
    ~RoutedEvent() override { TakeOver(this); }  // also when dropped undelivered
    WindowHandle handle;
    uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;
};

class Router : public QObject {
  public:
    QHash<WindowHandle, QPointer<QWidget>> windows;  // user-interface thread only

  protected:
    bool event(QEvent* e) override {
        if (e->type() != RoutedEvent::kType) return QObject::event(e);
        auto* r = static_cast<RoutedEvent*>(e);
        TakeOver(r);
        QPointer<QWidget> window = windows.value(r->handle);
        if (window) {
            MessageEvent message(r->msg, r->wParam, r->lParam);
            QCoreApplication::sendEvent(window, &message);
        }
        return true;
    }
};

// Lives as long as the process: posting threads may outlive every window.
std::atomic<Router*> g_router{nullptr};

Router* TheRouter() {
    Router* router = g_router.load();
    if (!router) {
        InstallEventHandOff();
        router = new Router;
        g_router.store(router);
    }
    return router;
}

}  // namespace

WindowHandle AttachWindowHandle(QWidget* window) {
    Router* router = TheRouter();
    const QVariant existing = window->property("velmarWindowHandle");
    if (existing.isValid()) return existing.value<WindowHandle>();

    auto handle = std::make_shared<std::atomic<WindowHandle>>(0);
    const WindowHandle h = RegisterWindow([router, handle](uint32_t msg, WPARAM w, LPARAM l) {
        PostEvent(router, new RoutedEvent(handle->load(), msg, w, l));
    });
    handle->store(h);
    router->windows.insert(h, window);
    window->setProperty("velmarWindowHandle", QVariant::fromValue(h));
    QObject::connect(window, &QObject::destroyed, router, [router, h] {
        UnregisterWindow(h);
        router->windows.remove(h);
    });
    return h;
}

}  // namespace velmar::platform
