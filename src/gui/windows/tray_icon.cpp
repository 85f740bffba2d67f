#include "gui/windows/tray_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>
#include <atomic>
#include <utility>

#include "gui/controls/skin_emblem.h"
#include "gui/platform/gui_message_box.h"
#include "gui/platform/message_event.h"
#include "gui/platform/window_system.h"
#include "platform/log.h"
#include "platform/session_bus.h"
#include "text/text_table.h"

namespace velmar {

namespace {
// Balloons shorter than this would vanish before they can be read; desktops use about this.
constexpr int kBalloonMilliseconds = 10000;

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    skin::PaintEmblem(p, QRectF(0, 0, size, size));
    return pixmap;
}

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

// The built-in icon drawn only once something asks for its pixels (many runs never do: a window
// icon from the skin's file takes its place, and without a tray host nothing is shown).
class BuiltInIconEngine : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Drawn().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Drawn().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new BuiltInIconEngine(*this); }
    QString key() const override { return QStringLiteral("VelmarBuiltIn"); }
    bool isNull() override { return false; }

  private:
    const QIcon& Drawn() {
        if (drawn_.isNull())
            for (int size : kIconSizes)
                drawn_.addPixmap(DrawIcon(size));
        return drawn_;
    }
    QIcon drawn_;
};
}  // namespace

QIcon BuiltInAppIcon() {
    return QIcon(new BuiltInIconEngine);
}

// Balloons as desktop notifications (org.freedesktop.Notifications). The calls go out on a
// connection of its own to the session bus as $DBUS_SESSION_BUS_ADDRESS names it now, and their
// answers come back through the event loop: a slow or hung service never holds up the window.
class TrayIcon::Notifier {
  public:
    explicit Notifier(std::function<void(const QString&)> shown) : shown_(std::move(shown)) {}
    ~Notifier() {
        // Answers still on their way find no one to tell.
        delete context_;
        if (connected_) QDBusConnection::disconnectFromBus(name_);
    }
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void Notify(const QString& summary, const QString& body, int timeoutMs) {
        if (!Connect()) {
            TellUnshown("no session bus");
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/Notifications"), kService,
            QStringLiteral("Notify"));
        // A new notification replaces the one shown last, so DPI changes do not pile up.
        call << QString::fromStdU16String(platform::ApplicationName()) << quint32(lastId_)
             << QGuiApplication::desktopFileName() << summary << body << QStringList()
             << QVariantMap() << qint32(timeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_,
                         [this, body](QDBusPendingCallWatcher* done) {
                             done->deleteLater();
                             const QDBusPendingReply<quint32> reply = *done;
                             if (reply.isError()) {
                                 TellUnshown(reply.error().name().toStdString());
                                 return;
                             }
                             lastId_ = reply.value();
                             shown_(body);
                         });
    }

  private:
    bool Connect() {
        if (connected_) return bus_.isConnected();
        QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty()) {
            // The bus systemd starts for the session; never one launched on demand.
            const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
            if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
                address = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
        }
        if (address.isEmpty()) return false;
        static std::atomic<int> connections = 0;
        name_ = QStringLiteral("velmar-notifications-%1").arg(++connections);
        bus_ = QDBusConnection::connectToBus(address, name_);
        connected_ = true;
        return bus_.isConnected();
    }
    // Neither a tray nor a notification service: the balloon shows nowhere. Told once.
    void TellUnshown(const std::string& why) {
        if (toldUnshown_) return;
        toldUnshown_ = true;
        Log("No tray and no notification service (%s): balloons are not shown", why.c_str());
    }

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    std::function<void(const QString&)> shown_;
    QDBusConnection bus_{QString()};
    QString name_;
    bool connected_ = false;
    bool toldUnshown_ = false;
    quint32 lastId_ = 0;
    QObject* context_ = new QObject;  // the parent of the calls under way
};

namespace {
TrayIcon::HostProbe& HostProbeOverride() {
    static TrayIcon::HostProbe probe;
    return probe;
}
}  // namespace

TrayIcon::HostProbe TrayIcon::SetHostProbe(HostProbe probe) {
    return std::exchange(HostProbeOverride(), std::move(probe));
}

TrayIcon::TrayIcon(QWidget* window) : window_(window) {}

TrayIcon::~TrayIcon() {
    Remove();
}

void TrayIcon::Add(const QString& tip) {
    if (added_) return;
    // The toolkit's answer covers both kinds of tray: a StatusNotifierItem watcher with a host on
    // the session bus, or an XEmbed tray on the X display. The toolkit tells no change of it
    // later, so it is decided here, once.
    const HostProbe& probe = HostProbeOverride();
    // The toolkit picks the same kind of tray when it makes the icon.
    activationOpens_ = platform::StatusNotifierHostRegistered();
    // Wayland has no XEmbed tray: only a StatusNotifierItem host can show the icon there. (The
    // toolkit's search for an X11 tray would find nothing and only warn.)
    const bool wayland = platform::OnWayland();
    hostPresent_ = probe     ? probe()
                   : wayland ? activationOpens_
                             : QSystemTrayIcon::isSystemTrayAvailable();
    if (!hostPresent_) Log("No tray host: closing the window ends the program");
    BuildMenu();
    added_ = true;
    if (!hostPresent_ && wayland) return;  // nothing there could ever show it
    icon_ = std::make_unique<QSystemTrayIcon>(BuiltInAppIcon());
    icon_->setToolTip(tip.left(127));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const bool opens =
                             reason == QSystemTrayIcon::DoubleClick ||
                             (activationOpens_ && reason == QSystemTrayIcon::Trigger);
                         if (opens)
                             PostMessage(window_, kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
                         else if (reason == QSystemTrayIcon::Context)
                             PostMessage(window_, kMsgTrayNotify, 0, WM_RBUTTONUP);
                     });
    icon_->show();  // without a tray host nothing shows, and nothing is reported
}

void TrayIcon::BuildMenu() {
    menu_ = std::make_unique<QMenu>();
    QAction* show = menu_->addAction(QString::fromStdU16String(TextTable.tc_config));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QString::fromStdU16String(TextTable.tc_exit));
    QPointer<QWidget> window = window_;
    QObject::connect(show, &QAction::triggered, menu_.get(),
                     [window] { PostMessage(window, WM_COMMAND, kCmdShow, 0); });
    QObject::connect(quit, &QAction::triggered, menu_.get(),
                     [window] { PostMessage(window, WM_COMMAND, kCmdQuit, 0); });
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { RaiseWindow(); });
    QObject::connect(menu_.get(), &QMenu::aboutToHide, menu_.get(),
                     [window] { PostMessage(window, WM_NULL, 0, 0); });
}

void TrayIcon::Remove() {
    if (menu_) menu_->close();
    if (icon_) icon_->hide();
    added_ = false;
    icon_.reset();
    menu_.reset();
    notifier_.reset();
}

void TrayIcon::ShowBalloon(const QString& text) {
    if (!added_) return;
    const QString shown = text.left(255);
    if (hostPresent_) {
        lastBalloon_ = shown;
        ++balloonCount_;
        icon_->showMessage(QStringLiteral("Info"), lastBalloon_, QSystemTrayIcon::Information,
                           kBalloonMilliseconds);
        return;
    }
    if (!notifier_)
        notifier_ = std::make_unique<Notifier>([this](const QString& body) {
            lastBalloon_ = body;
            ++balloonCount_;
        });
    notifier_->Notify(QStringLiteral("Info"), shown, kBalloonMilliseconds);
}

void TrayIcon::RaiseWindow() {
    if (!window_) return;
    // The window's last active popup comes to the foreground first.
    QWidget* top = window_;
    if (QWidget* modal = QApplication::activeModalWidget()) top = modal;
    if (top->isVisible()) {
        top->raise();
        top->activateWindow();
    }
}

}  // namespace velmar
