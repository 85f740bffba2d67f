#pragma once
// The emblem: a hexagon with a stylised "V" cut, in the accent colour. The skin generator paints
// it into the window icon and onto the pages, the tray draws it at icon sizes; one drawing keeps
// them the same mark. The strokes thin out more slowly than the emblem shrinks, so that the V
// stays legible at 16 pixels.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "gui/controls/skin_palette.h"

namespace velmar::skin {

// The emblem centred in r, as large as the shorter side allows; needs an antialiased painter.
inline void PaintEmblem(QPainter& p, const QRectF& r) {
    const QPointF c = r.center();
    const qreal rad = std::min(r.width(), r.height()) / 2 - 1;
    QPainterPath hex;
    for (int i = 0; i < 6; ++i) {
        const qreal a = (60.0 * i - 90.0) * M_PI / 180.0;
        const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
        i == 0 ? hex.moveTo(pt) : hex.lineTo(pt);
    }
    hex.closeSubpath();
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, kAccentDeep.lighter(150));
    fill.setColorAt(1, kAccentDeep.darker(145));
    p.save();
    p.setBrush(fill);
    p.setPen(QPen(kAccent, 0.6 + rad / 12));
    p.drawPath(hex);
    QPainterPath v;
    v.moveTo(c.x() - rad * 0.48, c.y() - rad * 0.38);
    v.lineTo(c.x(), c.y() + rad * 0.48);
    v.lineTo(c.x() + rad * 0.48, c.y() - rad * 0.38);
    p.setPen(QPen(kAccent, 1.2 + rad / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
    p.restore();
}

}  // namespace velmar::skin
