#pragma once
// The main window's icon in the notification area: tooltip, balloons and the right-click menu.
// Its double-click and right-click reach the window as message 1132 (lParam 515 or 517), the
// menu's commands as menu commands 24576 (show) and 24577 (quit). Trays that speak
// StatusNotifierItem never report a double-click, only an activation (a click): there the
// activation stands for the double-click; on XEmbed trays a single click does nothing, as ever.
//
// A session may have no tray host at all (GNOME without an AppIndicator extension): the icon
// then shows nowhere, so balloons go to the desktop's notification service instead, and the
// window must not hide into a tray nobody can reach (HostPresent tells it).
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace velmar {

constexpr int kCmdShow = 24576;
constexpr int kCmdQuit = 24577;

// The program's built-in icon, drawn in code (the tray uses it rather than the skin's icon).
QIcon BuiltInAppIcon();

class TrayIcon {
  public:
    // Whether the session has a tray host that shows the icon.
    using HostProbe = std::function<bool()>;
    // Replaces the toolkit's answer (an empty probe brings it back); gives the one replaced.
    // Tests use it: the offscreen platform has no tray.
    static HostProbe SetHostProbe(HostProbe probe);

    explicit TrayIcon(QWidget* window);
    ~TrayIcon();

    // Adds the icon with the tooltip (at most 127 characters) and its context menu, and decides
    // whether a tray host shows it.
    void Add(const QString& tip);
    void Remove();
    bool Exists() const { return added_; }
    // Whether a tray host showed the icon when it was added; false without an icon.
    bool HostPresent() const { return added_ && hostPresent_; }
    // A balloon titled "Info"; only while the icon exists. Texts longer than 255 are cut.
    // Without a tray host it becomes a desktop notification, sent without waiting for it.
    void ShowBalloon(const QString& text);
    // Before the tray's menu opens: the window's last active popup comes to the foreground.
    void RaiseWindow();

    // The toolkit's icon; null on Wayland without a StatusNotifierItem host, where nothing could
    // show it (the balloons still go out as notifications).
    QSystemTrayIcon* Icon() const { return icon_.get(); }
    // The icon's context menu: tc_config, a separator, tc_exit.
    QMenu* Menu() const { return menu_.get(); }
    // The last balloon shown and how many were shown, in the tray or as notifications (those
    // count once the notification service has taken them).
    const QString& LastBalloon() const { return lastBalloon_; }
    // Whether the icon's tray reports clicks as activations (decided when the icon is added).
    bool ActivationOpens() const { return activationOpens_; }
    int BalloonCount() const { return balloonCount_; }

  private:
    class Notifier;
    void BuildMenu();

    QPointer<QWidget> window_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<Notifier> notifier_;
    QString lastBalloon_;
    int balloonCount_ = 0;
    bool activationOpens_ = false;
    bool hostPresent_ = false;
    bool added_ = false;
};

}  // namespace velmar
