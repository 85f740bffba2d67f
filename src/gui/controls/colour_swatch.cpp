#include "gui/controls/colour_swatch.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "gui/controls/focus_ring.h"
#include "gui/platform/message_event.h"

namespace velmar {

CColorDlg::CColorDlg(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    // A tab stop that a click never focuses: for the mouse nothing changes.
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::SetActivatedByKeys(this);
}

bool CColorDlg::ChooseColour() {
    // The chooser belongs to the swatch's window, so it opens over it and blocks it.
    QColorDialog chooser(ColorFromRef(colour), window());
    if (chooser.exec() != QDialog::Accepted) return false;
    const QColor chosen = chooser.selectedColor();
    if (!chosen.isValid()) return false;
    colour = static_cast<COLORREF>(chosen.red()) | static_cast<COLORREF>(chosen.green()) << 8 |
             static_cast<COLORREF>(chosen.blue()) << 16;
    update();
    PostMessage(parentWidget(), kMsgColourChosen, colour, identifier);
    return true;
}

void CColorDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromRef(colour));
    if (KeyboardFocus::Shown(this)) DrawFocusRing(p, rect());
}

bool CColorDlg::IsActivationKey(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

void CColorDlg::keyPressEvent(QKeyEvent* event) {
    // Space and Enter open the chooser of a swatch the keyboard reached, on their release, so
    // the release never reaches the chooser.
    if (IsActivationKey(event) && KeyboardFocus::Shown(this)) {
        if (!event->isAutoRepeat()) keyPressed_ = true;
        return;
    }
    QWidget::keyPressEvent(event);
}

void CColorDlg::keyReleaseEvent(QKeyEvent* event) {
    if (IsActivationKey(event) && keyPressed_ && !event->isAutoRepeat()) {
        keyPressed_ = false;
        ChooseColour();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CColorDlg::focusInEvent(QFocusEvent* event) {
    KeyboardFocus::FocusIn(this, event);
    QWidget::focusInEvent(event);
}

void CColorDlg::focusOutEvent(QFocusEvent* event) {
    KeyboardFocus::FocusOut(this);
    keyPressed_ = false;
    QWidget::focusOutEvent(event);
}

void CColorDlg::mousePressEvent(QMouseEvent* event) {
    // The press belongs to the swatch: it must not reach the page, which would drag the window.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void CColorDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ChooseColour();
    else
        QWidget::mouseReleaseEvent(event);
}

}  // namespace velmar
