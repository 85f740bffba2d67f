#include "gui/windows/main_window.h"

#include <errno.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "config/options.h"
#include "gui/platform/window_handle.h"
#include "gui/windows/menu_library.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar {

namespace {
QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

const QString kBackgroundFile = QStringLiteral("main_nr.png");
}  // namespace

void CVelmarDlg::PreloadSkin() {
    PreloadSkinImages({kBackgroundFile});
}

CVelmarDlg::CVelmarDlg(QWidget* parent)
    : SkinDialog(parent),
      tray_(this),
      windowFont_(SkinFont(16, 600)),
      windowIcon_(BuiltInAppIcon()) {
    showAllowed_ = AppOptions.TrayIcon == 1 ? 0 : 1;
    // The program's main window: a window of its own in the task bar, not a dialog of another.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

CVelmarDlg::~CVelmarDlg() {
    CloseMenu();
    tray_.Remove();
    if (AppOptions.Pop) m_usb.StopEventThread();
}

bool CVelmarDlg::DeviceOpen() const {
    return m_usb.m_hDevice != LOWERDEV_NO_HANDLE && m_usb.m_hGeneral != LOWERDEV_NO_HANDLE;
}

void CVelmarDlg::OnInitDialog() {
    // The window icon from appico.ico beside the executable, else the built-in one.
    const QString iconPath = QString::fromStdU16String(platform::ExeFolder()) + "appico.ico";
    QIcon fileIcon(iconPath);
    if (QFileInfo::exists(iconPath) && !fileIcon.availableSizes().isEmpty())
        windowIcon_ = fileIcon;
    else
        Log("Load Icon err=%x", QFileInfo::exists(iconPath) ? EINVAL : ENOENT);
    setWindowIcon(windowIcon_);

    if (!BuildLayout()) return;
    setWindowTitle(Text(TextTable.tc_title));
    // The device link posts its messages (the mouse's events, 2027) to this window.
    m_usb.LoadDeviceLibrary(platform::AttachWindowHandle(this));
    m_usb.FindDev();
    if (AppOptions.TrayIcon == 1 || AppOptions.TrayIcon == 3) tray_.Add(Text(TextTable.tc_title));
    if (showAllowed_) ShowCommand();
}

bool CVelmarDlg::BuildLayout() {
    background_ = LoadSkinImage(kBackgroundFile);
    if (background_.isNull()) {
        platform::ShowMessageBox(u"Load skins failed.", u"Error", platform::MessageIcon::Error);
        PostMessage(this, WM_CLOSE, 0, 0);
        return false;
    }
    icon_ = LoadSkinImage(QStringLiteral("mainico.png"));

    const QSize size = background_.size();
    setFixedSize(size);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    int x = (full.width() - size.width()) / 2, y = (full.height() - size.height()) / 2;
    if (x < 1 || x >= full.width()) x = 10;
    if (y < 1 || y >= full.height()) y = 10;
    move(full.left() + x, full.top() + y);

    const bool tips = AppOptions.BtnTips != 0;
    CreateSkinButton(minButton_, this, &background_, "min_nr.png", "min_ov.png", "min_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(890, 11, 0, 0));
    CreateSkinButton(exitButton_, this, &background_, "exit_nr.png", "exit_ov.png", "exit_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(917, 11, 0, 0));

    const std::u16string* tabTexts[4] = {&TextTable.tc_page1, &TextTable.tc_page2,
                                         &TextTable.tc_page3, &TextTable.tc_page4};
    const QRect tabRects[4] = {
        QRect(QPoint(42, 51), QPoint(161, 80)), QRect(QPoint(191, 51), QPoint(312, 80)),
        QRect(QPoint(672, 51), QPoint(801, 80)), QRect(QPoint(829, 51), QPoint(947, 80))};
    for (int i = 0; i < 4; ++i) {
        const QString caption = Text(*tabTexts[i]);
        const QRect& r = tabRects[i];
        CreateCutButton(pageTabs_[static_cast<size_t>(i)], this, &background_, &background_,
                        &background_, tips, &caption, r.left(), r.top(), r.right() + 1,
                        r.bottom() + 1);
        pageTabs_[static_cast<size_t>(i)].SetFont(SkinFont(16, 600));
    }

    const QString restore = Text(TextTable.tc_restore), apply = Text(TextTable.tc_apply),
                  cancel = Text(TextTable.tc_cancel);
    const QRect restorePart(0, 0, 77, 40), applyPart(78, 0, 77, 40), cancelPart(156, 0, 76, 40);
    CreateSkinButton(restoreButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &restore, &restorePart,
                     QRect(716, 646, 77, 40));
    CreateSkinButton(applyButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &apply, &applyPart,
                     QRect(793, 646, 77, 40));
    CreateSkinButton(cancelButton_, this, &background_, "apply_nr.png", "apply_ov.png",
                     "apply_dn.png", false, true, tips, &cancel, &cancelPart,
                     QRect(870, 646, 76, 40));
    for (int i = 0; i < 5; ++i) {
        const QString caption = Text(TextTable.tc_msg35) + QString::number(i + 1);
        CreateSkinButton(profileButtons_[static_cast<size_t>(i)], this, &background_,
                         "profilebtn_nr.png", "profilebtn_nr.png", "profilebtn_dn.png", true, false,
                         tips, &caption, nullptr, QRect(322 + 126 * i, 598, 103, 34));
    }
    SwitchPage(1);
    return true;
}

void CVelmarDlg::PaintOver(QPainter& p) {
    if (!icon_.isNull()) p.drawImage(QRect(14, 5, 30, 30), icon_);
    p.setFont(windowFont_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    const QFontMetrics fm(windowFont_);
    const QRect version(QPoint(52, 660), QPoint(231, 679));
    p.drawText(version, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(Text(TextTable.tc_version), Qt::ElideRight, version.width()));
    const QRect profile(QPoint(47, 600), QPoint(303, 633));
    p.drawText(profile, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(Text(TextTable.tc_profile), Qt::ElideRight, profile.width()));
}

void CVelmarDlg::setVisible(bool visible) {
    if (visible && !showAllowed_) return;
    SkinDialog::setVisible(visible);
}

void CVelmarDlg::ShowCommand() {
    if (!DeviceOpen()) {
        tray_.ShowBalloon(Text(TextTable.tc_msg15));
        if (AppOptions.Suwnd == 0) return;
    }
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    showAllowed_ = 1;
    show();
    raise();
    activateWindow();
}

void CVelmarDlg::SwitchPage(int page) {
    CloseMenu();
    for (CPngBtn& tab : pageTabs_)
        tab.SetCheck(false);
    switch (page) {
        case 1:
            pageTabs_[0].SetCheck(true);
            break;
        case 2:
            pageTabs_[2].SetCheck(true);
            break;
        case 3:
            pageTabs_[1].SetCheck(true);
            break;
        case 5:
            pageTabs_[3].SetCheck(true);
            break;
        default:
            break;
    }
    currentPage_ = page;
}

void CVelmarDlg::onCommand(QWidget* sender) {
    CloseMenu();
    if (sender == &exitButton_ || sender == &cancelButton_) {
        if (AppOptions.TrayIcon == 1 || AppOptions.TrayIcon == 3)
            hide();
        else
            PostMessage(this, WM_CLOSE, 0, 0);
    } else if (sender == &minButton_) {
        showMinimized();
    } else if (sender == &pageTabs_[0]) {
        SwitchPage(1);
    } else if (sender == &pageTabs_[1]) {
        SwitchPage(3);
    } else if (sender == &pageTabs_[2]) {
        SwitchPage(2);
    } else if (sender == &pageTabs_[3]) {
        SwitchPage(5);
    }
}

intptr_t CVelmarDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgTrayNotify:
            if (lParam == WM_LBUTTONDBLCLK)
                ShowCommand();
            else if (lParam == WM_RBUTTONUP)
                tray_.ShowMenu();
            return 1;
        case kMsgMenuChoice:
            CloseMenu();
            return 1;
        case WM_COMMAND:
            if (wParam == kCmdShow)
                ShowCommand();
            else if (wParam == kCmdQuit)
                PostMessage(this, WM_CLOSE, 0, 0);
            return 0;
        default:
            return SkinDialog::onMessage(msg, wParam, lParam);
    }
}

void CVelmarDlg::OnLeftPress(const QPoint& pos) {
    CloseMenu();
    if (ProfileMenuArea().contains(pos)) {
        // The menu takes the mouse; a window move started now would fight it for the pointer.
        OpenProfileMenu();
        return;
    }
    StartDrag();
}

void CVelmarDlg::OpenProfileMenu() {
    MenuExItem items[2] = {};
    SetMenuItem(items[0], kMenuExTopLevel, 1, TextTable.tc_msg32);
    SetMenuItem(items[1], kMenuExTopLevel, 2, TextTable.tc_msg33);
    OpenMenu(this, 130, nullptr, 1, items, 2);
}

void CVelmarDlg::closeEvent(QCloseEvent* event) {
    // The window manager's close ends the dialog like WM_CLOSE.
    event->accept();
    reject();
}

}  // namespace velmar
