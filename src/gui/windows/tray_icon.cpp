#include "gui/windows/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QIconEngine>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include "gui/controls/skin_emblem.h"
#include "gui/platform/message_event.h"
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

TrayIcon::TrayIcon(QWidget* window) : window_(window) {}

TrayIcon::~TrayIcon() {
    Remove();
}

void TrayIcon::Add(const QString& tip) {
    if (icon_) return;
    icon_ = std::make_unique<QSystemTrayIcon>(BuiltInAppIcon());
    icon_->setToolTip(tip.left(127));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick)
                             PostMessage(window_, kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
                         else if (reason == QSystemTrayIcon::Context)
                             PostMessage(window_, kMsgTrayNotify, 0, WM_RBUTTONUP);
                     });
    icon_->show();  // without a tray host nothing shows, and nothing is reported
}

void TrayIcon::Remove() {
    if (menu_) menu_->close();
    menu_.reset();
    if (icon_) icon_->hide();
    icon_.reset();
}

void TrayIcon::ShowBalloon(const QString& text) {
    if (!icon_) return;
    lastBalloon_ = text.left(255);
    ++balloonCount_;
    icon_->showMessage(QStringLiteral("Info"), lastBalloon_, QSystemTrayIcon::Information,
                       kBalloonMilliseconds);
}

void TrayIcon::ShowMenu() {
    if (window_) {
        // The window's last active popup comes to the foreground first.
        QWidget* top = window_;
        if (QWidget* modal = QApplication::activeModalWidget()) top = modal;
        if (top->isVisible()) {
            top->raise();
            top->activateWindow();
        }
    }
    menu_ = std::make_unique<QMenu>();
    QAction* show = menu_->addAction(QString::fromStdU16String(TextTable.tc_config));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QString::fromStdU16String(TextTable.tc_exit));
    QPointer<QWidget> window = window_;
    QObject::connect(show, &QAction::triggered, menu_.get(),
                     [window] { PostMessage(window, WM_COMMAND, kCmdShow, 0); });
    QObject::connect(quit, &QAction::triggered, menu_.get(),
                     [window] { PostMessage(window, WM_COMMAND, kCmdQuit, 0); });
    QObject::connect(menu_.get(), &QMenu::aboutToHide, menu_.get(),
                     [window] { PostMessage(window, WM_NULL, 0, 0); });
    menu_->popup(QCursor::pos());
}

}  // namespace velmar
