#include "gui/platform/window_system.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>

namespace velmar::platform {

namespace {

std::optional<bool> g_override;

// Watches every mouse event on its way to the program's windows, before they see it, and keeps
// where the last one and the last press took place.
class PointerTracker : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                last_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                press_ = last_;
                break;
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
                last_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                break;
            case QEvent::Enter:
                // Some enter events carry no position (a plain QEvent): those tell nothing.
                if (auto* enter = dynamic_cast<QEnterEvent*>(event))
                    last_ = enter->globalPosition().toPoint();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }
    std::optional<QPoint> last_;
    std::optional<QPoint> press_;
};

// Owned by the application object and gone with it.
QPointer<PointerTracker> g_tracker;

// From the moment the application object exists, so that the first press is seen too.
void InstallTracker() {
    if (g_tracker) return;
    g_tracker = new PointerTracker(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_tracker);
}
Q_COREAPP_STARTUP_FUNCTION(InstallTracker)

}  // namespace

bool OnWayland() {
    // "wayland", "wayland-egl", ...
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool WindowPositionsKnown() {
    return g_override ? *g_override : !OnWayland();
}

void OverrideWindowPositionsKnown(std::optional<bool> known) {
    g_override = known;
}

QPoint PointerPosition() {
    if (WindowPositionsKnown()) return QCursor::pos();
    return g_tracker && g_tracker->last_ ? *g_tracker->last_ : QPoint();
}

std::optional<QPoint> LastPressPosition() {
    return g_tracker ? g_tracker->press_ : std::nullopt;
}

}  // namespace velmar::platform
