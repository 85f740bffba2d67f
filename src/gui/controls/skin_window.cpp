#include "gui/controls/skin_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_palette.h"
#include "gui/platform/window_registry.h"
#include "gui/platform/window_system.h"

namespace velmar {

void WindowDragger::Start(QWidget* top, const QPoint& globalPos) {
    top_ = nullptr;
    if (!top) return;
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) return;
    // Following the mouse needs a window system that lets the program move its windows.
    if (!platform::WindowPositionsKnown()) return;
    top_ = top;
    offset_ = globalPos - top->frameGeometry().topLeft();
}

bool WindowDragger::Move(const QPoint& globalPos) {
    if (!top_) return false;
    top_->move(globalPos - offset_);
    return true;
}

// ---- SkinDialog ----

SkinDialog::SkinDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SkinDialog::~SkinDialog() {
    platform::UnregisterTopLevelWindow(this);
}

void SkinDialog::Init() {
    if (initialised_) return;
    initialised_ = true;
    OnInitDialog();
    // Images that neither this window nor its buttons kept leave the cache.
    ReleaseUnusedSkinImages();
}

int SkinDialog::DoModal() {
    ended_ = false;
    setResult(0);
    if (parentWidget()) setWindowModality(Qt::ApplicationModal);
    Init();
    if (!ended_) show();
    if (!ended_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    return result();
}

void SkinDialog::done(int result) {
    ended_ = true;
    QDialog::done(result);
    if (loop_) loop_->exit();
}

intptr_t SkinDialog::onMessage(uint32_t msg, uintptr_t, intptr_t) {
    if (msg == WM_CLOSE) {
        reject();
        return 0;
    }
    return 0;
}

bool SkinDialog::PreTranslateKey(const KeyMessage& key) {
    // A button the keyboard reached takes Space and Enter as a click; otherwise no key presses
    // a button or closes the window.
    if ((key.vk == VK_SPACE || key.vk == VK_RETURN) &&
        KeyboardFocus::FocusedControlTakesActivation(this))
        return false;
    return key.vk == VK_RETURN || key.vk == VK_ESCAPE || key.vk == VK_SPACE || key.vk == VK_F1;
}

void SkinDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull())
        DrawSkinImage(p, rect(), background_);
    else
        p.fillRect(rect(), skin::kField);
    PaintOver(p);
}

void SkinDialog::OnLeftPress(const QPoint&) {
    StartDrag();
}

void SkinDialog::CentreOver(const QRect& area) {
    if (area.isEmpty() || !platform::WindowPositionsKnown()) return;
    const QSize size = this->size();
    move(area.left() + (area.width() - size.width()) / 2,
         area.top() + (area.height() - size.height()) / 2);
}

QRect SkinDialog::ParentWindowFrame() const {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    return owner ? owner->frameGeometry() : QRect();
}

bool SkinDialog::event(QEvent* event) {
    if (DispatchMessageEvent(*this, event)) return true;
    switch (event->type()) {
        case QEvent::WindowTitleChange:
            platform::RegisterTopLevelWindow(this, windowTitle().toStdU16String());
            break;
        case QEvent::WhatsThis:
        case QEvent::QueryWhatsThis:
            return true;  // no help
        default:
            break;
    }
    return QDialog::event(event);
}

void SkinDialog::WatchWindow() {
    QWindow* handle = windowHandle();
    if (handle == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    if (handle) handle->installEventFilter(this);
}

void SkinDialog::showEvent(QShowEvent* event) {
    WatchWindow();
    // Without a control given the focus, the window itself keeps it until the keyboard moves it
    // on: activation would otherwise hand it to the first tab stop.
    if (!focusWidget()) setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

bool SkinDialog::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach the window before any of its widgets: this is where the dialog filters them.
    // While a popup (a skinned menu) is open the keys are its own, Escape above all: on X11 the
    // popup takes the keyboard itself, while on Wayland the keys may arrive through this window.
    if (watched == watchedWindow_ && !QApplication::activePopupWidget() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (auto key = TranslateKeyEvent(*keyEvent); key && PreTranslateKey(*key)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressGlobal_ = event->globalPosition().toPoint();
        OnLeftPress(event->position().toPoint());
    } else
        QDialog::mousePressEvent(event);
}

void SkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !dragger_.Move(event->globalPosition().toPoint()))
        QDialog::mouseMoveEvent(event);
}

void SkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    dragger_.Stop();
    QDialog::mouseReleaseEvent(event);
}

// ---- SkinWindow ----

SkinWindow::SkinWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

intptr_t SkinWindow::onMessage(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

void SkinWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull())
        DrawSkinImage(p, QPoint(0, 0), background_);
    else
        p.fillRect(rect(), skin::kField);
    PaintOver(p);
}

void SkinWindow::OnLeftPress(const QPoint&) {
    StartDrag();
}

bool SkinWindow::event(QEvent* event) {
    if (DispatchMessageEvent(*this, event)) return true;
    return QWidget::event(event);
}

void SkinWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressGlobal_ = event->globalPosition().toPoint();
        OnLeftPress(event->position().toPoint());
    } else
        QWidget::mousePressEvent(event);
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !dragger_.Move(event->globalPosition().toPoint()))
        QWidget::mouseMoveEvent(event);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragger_.Stop();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace velmar
