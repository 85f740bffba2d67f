#pragma once
// CVelmarDlg, the program's one top-level window: a frameless skinned dialog with its page
// tabs, profile slots, window and command buttons, and the tray icon. Start-up runs it as a
// modal dialog; when it ends, the program ends. With OPT TrayIcon 1 or 3, closing it only hides
// it to the tray.
#include <QFont>
#include <QIcon>
#include <QImage>
#include <array>
#include <memory>

#include "device/usb_driver.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"
#include "gui/windows/tray_icon.h"

namespace velmar {

class CVelmarDlg : public SkinDialog {
  public:
    explicit CVelmarDlg(QWidget* parent = nullptr);
    ~CVelmarDlg() override;

    // Starts decoding the window's background, the largest of its images, on a worker thread, so
    // that it is ready by the time the window builds itself.
    static void PreloadSkin();

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;

    // Brings the window up (menu command 24576, tray double-click, a second copy).
    void ShowCommand();
    void SwitchPage(int page);
    int CurrentPage() const { return currentPage_; }
    bool ShowAllowed() const { return showAllowed_ != 0; }

    // The visibility guard: while showing is not allowed, the window stays hidden.
    void setVisible(bool visible) override;

    TrayIcon& Tray() { return tray_; }
    CUSBDriver& Device() { return m_usb; }
    // The mouse is open: both of its collections.
    bool DeviceOpen() const;
    CPngBtn& MinimiseButton() { return minButton_; }
    CPngBtn& ExitButton() { return exitButton_; }
    CPngBtn& CancelButton() { return cancelButton_; }
    CPngBtn& PageTab(int i) { return pageTabs_[static_cast<size_t>(i)]; }
    CPngBtn& ProfileButton(int i) { return profileButtons_[static_cast<size_t>(i)]; }

    // The area of the profile label that opens the profile menu.
    static QRect ProfileMenuArea() { return QRect(QPoint(135, 603), QPoint(208, 627)); }

  protected:
    void OnInitDialog() override;
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool BuildLayout();
    void OpenProfileMenu();

    QImage icon_;
    TrayIcon tray_;
    CPngBtn minButton_, exitButton_, applyButton_, cancelButton_, restoreButton_;
    std::array<CPngBtn, 5> profileButtons_;
    std::array<CPngBtn, 4> pageTabs_;
    int showAllowed_ = 1;
    QFont windowFont_;
    int currentProfile_ = -1;
    int currentPage_ = 0;
    QIcon windowIcon_;
    CUSBDriver m_usb;
};

}  // namespace velmar
