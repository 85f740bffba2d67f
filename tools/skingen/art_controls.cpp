// The small controls the pages are built from: boxes, buttons, slider parts, list icons.
#include <QLinearGradient>
#include <QPainterPath>
#include <QTransform>

#include "art.h"

namespace velmar::skingen {

// 17 x 17; the down image is the checked box.
void CheckBox(QPainter& p, QSize, State state) {
    Panel(p, QRectF(0.5, 0.5, 16, 16), 4, state == State::Down ? kAccentDeep : kField,
          state == State::Normal ? kLineHi : kAccent);
    if (state == State::Down) {
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7.5, 11.5);
        tick.lineTo(12.5, 5.5);
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

// 18 x 18; the down image is the chosen button.
void RadioButton(QPainter& p, QSize, State state) {
    p.setPen(QPen(state == State::Normal ? kLineHi : kAccent, 1.4));
    p.setBrush(kField);
    p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    if (state == State::Down) {
        Glow(p, QRectF(1, 1, 16, 16), kAccent, 90);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(9, 9), 4, 4);
    }
}

// A drop-down field (100 x 26) with its chevron at the right end. The lighting panel sets two
// of them side by side 110 pixels apart.
void ComboButton(QPainter& p, QSize size, State state) {
    ButtonFace(p, QRectF(QPointF(0, 0), size), 5, state);
    Chevron(p, QPointF(size.width() - 13, size.height() / 2.0), 3.5,
            state == State::Normal ? kTextDim : kAccent, Pointing::Down);
}

// A key row of the button page (134 x 30) with an accent mark at its left end; the
// assignment's caption is drawn on it.
void KeyButton(QPainter& p, QSize size, State state) {
    ButtonFace(p, QRectF(QPointF(0, 0), size), 6, state);
    p.fillRect(QRectF(0.5, 7, 2, size.height() - 14),
               state == State::Normal ? Alpha(kAccent, 120) : kAccent);
}

// The slider thumbs (14 x 22). A single slider's window is 18 pixels tall with its bar centred
// at y 9, so its knob is centred there and leaves the clipped rows empty. The two thumbs of a
// DPI slider sit at the top and the bottom of a 36-pixel window whose bar is centred at y 18:
// the upper one points down at the bar, the lower one up.
void SliderThumb(QPainter& p, QSize size, QColor colour, ThumbShape shape) {
    QPainterPath body;
    qreal gripTop;
    if (shape == ThumbShape::Knob) {
        body.addRoundedRect(QRectF(1.5, 1.5, 11, 15), 3.5, 3.5);
        gripTop = 6.5;
    } else {
        body.addRoundedRect(QRectF(1.5, 1.5, 11, 11), 3, 3);
        QPainterPath point;
        point.moveTo(2.5, 10.5);
        point.lineTo(7, 17);
        point.lineTo(11.5, 10.5);
        point.closeSubpath();
        body = body.united(point);
        gripTop = 4.5;
    }
    p.save();
    if (shape == ThumbShape::PointUp) p.setTransform(QTransform(1, 0, 0, -1, 0, size.height()));
    QLinearGradient g(0, 1.5, 0, 17);
    g.setColorAt(0, colour.lighter(118));
    g.setColorAt(1, colour.darker(112));
    p.setPen(QPen(colour.darker(190), 1));
    p.setBrush(g);
    p.drawPath(body);
    p.setPen(QPen(Alpha(Qt::black, 120), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(4.5, gripTop + 2.5 * i), QPointF(9.5, gripTop + 2.5 * i));
    p.restore();
}

void SliderBar(QPainter& p, QSize size, const QList<qreal>& stops) {
    const qreal y = size.height() / 2.0;
    const qreal left = stops.isEmpty() ? 4 : stops.first();
    const qreal right = stops.isEmpty() ? size.width() - 4 : stops.last();
    p.setPen(Qt::NoPen);
    p.setBrush(kWell);
    p.drawRoundedRect(QRectF(left - 4, y - 3, right - left + 8, 6), 3, 3);
    QLinearGradient g(left, 0, right, 0);
    g.setColorAt(0, Alpha(kAccent, 60));
    g.setColorAt(1, Alpha(kAccent, 160));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(left - 2, y - 1, right - left + 4, 2), 1, 1);
    for (qreal x : stops) {
        p.setBrush(kLineHi);
        p.drawEllipse(QPointF(x, y), 2.6, 2.6);
    }
}

// The kind icons of the macro event list (16 x 16): key up, key down, delay; white on the
// selected row.
void EventIcon(QPainter& p, QSize, EventKind kind, bool selected) {
    const QColor c = selected ? QColor(Qt::white) : kAccent;
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == EventKind::Delay) {
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(8, 8), QPointF(8, 5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    } else {
        const bool up = kind == EventKind::KeyUp;
        p.drawLine(QPointF(8, 3.5), QPointF(8, 12.5));
        Chevron(p, QPointF(8, up ? 5.5 : 10.5), 4, c, up ? Pointing::Up : Pointing::Down);
    }
}

// The numbers of the mouse's buttons on the button page (20 x 20).
void NumberBadge(QPainter& p, QSize size, int n) {
    p.setPen(QPen(kAccent, 1.2));
    p.setBrush(kAccentDeep);
    p.drawEllipse(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1));
    p.setFont(Font(11, 700));
    p.setPen(kText);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QString::number(n));
}

void PlusMark(QPainter& p, QSize) {
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

}  // namespace velmar::skingen
