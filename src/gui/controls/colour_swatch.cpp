#include "gui/controls/colour_swatch.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

#include "gui/platform/message_event.h"

namespace velmar {

CColorDlg::CColorDlg(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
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
