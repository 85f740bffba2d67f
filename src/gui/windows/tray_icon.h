#pragma once
// The main window's icon in the notification area: tooltip, balloons and the right-click menu.
// Its double-click and right-click reach the window as message 1132 (lParam 515 or 517), the
// menu's commands as menu commands 24576 (show) and 24577 (quit). Trays that speak
// StatusNotifierItem never report a double-click, only an activation (a click): there the
// activation stands for the double-click; on XEmbed trays a single click does nothing, as ever.
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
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
    explicit TrayIcon(QWidget* window);
    ~TrayIcon();

    // Adds the icon with the tooltip (at most 127 characters).
    void Add(const QString& tip);
    void Remove();
    bool Exists() const { return icon_ != nullptr; }
    // A balloon titled "Info"; only while the icon exists. Texts longer than 255 are cut.
    void ShowBalloon(const QString& text);
    // The menu of the right click: tc_config, a separator, tc_exit; at the mouse position.
    void ShowMenu();

    QSystemTrayIcon* Icon() const { return icon_.get(); }
    QMenu* Menu() const { return menu_.get(); }
    const QString& LastBalloon() const { return lastBalloon_; }
    // Whether the icon's tray reports clicks as activations (decided when the icon is added).
    bool ActivationOpens() const { return activationOpens_; }
    int BalloonCount() const { return balloonCount_; }

  private:
    QPointer<QWidget> window_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    QString lastBalloon_;
    int balloonCount_ = 0;
    bool activationOpens_ = false;
};

}  // namespace velmar
