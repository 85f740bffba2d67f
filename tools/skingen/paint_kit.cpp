#include "paint_kit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace velmar::skingen {

QColor Alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QFont Font(int pixels, int weight, qreal spacing) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void Panel(QPainter& p, const QRectF& r, qreal radius, QColor fill, QColor border) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill.lighter(108));
    g.setColorAt(1, fill);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void ButtonFace(QPainter& p, const QRectF& r, qreal radius, State state, Role role) {
    struct Look {
        QColor fill, border;
        int glow;        // light rising from the bottom edge, inside the face
        bool underline;  // an accent bar along the bottom
    };
    const bool tinted = role == Role::Primary || (role == Role::Toggle && state == State::Down);
    Look look;
    if (state == State::Down && role != Role::Toggle)
        look = {kWell, kAccent, 0, true};
    else if (tinted)
        look = {state == State::Hover ? kAccentDeepHi : kAccentDeep,
                state == State::Normal && role == Role::Primary ? Alpha(kAccent, 200) : kAccent,
                state == State::Hover ? 70 : 50, role == Role::Toggle};
    else if (state == State::Hover)
        look = {kControlHi, Alpha(kAccent, 160), 40, false};
    else
        look = {kControl, kLine, 0, false};

    const QRectF face = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, radius, radius);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, look.fill.lighter(112));
    g.setColorAt(1, look.fill);
    p.fillPath(shape, g);
    p.save();
    p.setClipPath(shape);
    if (look.glow > 0)
        Glow(p,
             QRectF(face.left() + face.width() * 0.1, face.bottom() - face.height() * 0.55,
                    face.width() * 0.8, face.height() * 1.1),
             kAccent, look.glow);
    // A hairline of light along the top edge gives the face its bevel.
    p.fillRect(QRectF(face.left() + radius, face.top() + 1, face.width() - 2 * radius, 1),
               QColor(255, 255, 255, state == State::Down && !tinted ? 0 : 14));
    if (look.underline)
        p.fillRect(QRectF(face.left() + 10, face.bottom() - 3, face.width() - 20, 2), kAccent);
    p.restore();
    p.setPen(QPen(look.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void Glow(QPainter& p, const QRectF& r, QColor c, int alpha) {
    // In the ellipse's own coordinates, so that the glow fades to nothing at its edge in every
    // direction, whatever the ellipse's proportions.
    QRadialGradient g(0.5, 0.5, 0.5);
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, Alpha(c, alpha));
    g.setColorAt(1, Alpha(c, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
}

void FadingRule(QPainter& p, const QRectF& r, QColor c, int alpha) {
    QLinearGradient g = r.width() >= r.height() ? QLinearGradient(r.left(), 0, r.right(), 0)
                                                : QLinearGradient(0, r.top(), 0, r.bottom());
    g.setColorAt(0, Alpha(c, 0));
    g.setColorAt(0.5, Alpha(c, alpha));
    g.setColorAt(1, Alpha(c, 0));
    p.fillRect(r, g);
}

void Chevron(QPainter& p, QPointF c, qreal size, QColor colour, Pointing to) {
    QPainterPath path;
    if (to != Pointing::Right) {
        const qreal tip = to == Pointing::Down ? size / 2 : -size / 2;
        path.moveTo(c.x() - size, c.y() - tip);
        path.lineTo(c.x(), c.y() + tip);
        path.lineTo(c.x() + size, c.y() - tip);
    } else {
        path.moveTo(c.x() - size / 2, c.y() - size);
        path.lineTo(c.x() + size / 2, c.y());
        path.lineTo(c.x() - size / 2, c.y() + size);
    }
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void WindowFloor(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kFloorTop);
    g.setColorAt(1, kFloor);
    p.fillRect(r, g);
    // A fine diagonal texture keeps large areas from looking flat.
    p.setPen(QPen(QColor(255, 255, 255, 5), 1));
    for (int x = -r.height(); x < r.width(); x += 6)
        p.drawLine(QPointF(x, r.height()), QPointF(x + r.height(), 0));
}

void TitleBar(QPainter& p, int width, int height) {
    QLinearGradient bar(0, 0, 0, height);
    bar.setColorAt(0, kFloorTop.lighter(120));
    bar.setColorAt(1, kFloorTop.darker(115));
    p.fillRect(QRect(1, 2, width - 2, height - 2), bar);
    p.fillRect(QRect(1, height, width - 2, 1), kLineSoft);
}

void Frame(QPainter& p, const QRect& r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kLine, 1));
    p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    FadingRule(p, QRectF(r.left() + 1, r.top(), r.width() - 2, 2), kAccent, 220);
}

void SectionPanel(QPainter& p, const QRectF& r) {
    Panel(p, r, 8, kPanel, kLine);
    p.fillRect(QRectF(r.left() + 14, r.top() + 1, 28, 2), kAccent);
}

void FramedSection(QPainter& p, const QRect& frame) {
    const QRectF r = QRectF(frame).adjusted(0, 0, 1, 1);  // the frame's pixels included
    QLinearGradient g(r.topLeft(), QPointF(r.left(), r.top() + 40));
    g.setColorAt(0, Alpha(kPanel, 0));
    g.setColorAt(1, kPanel);
    p.fillRect(r, g);
    // The accent tick inside the frame's top left corner, left of the title.
    p.fillRect(QRectF(r.left() + 1, r.top() + 1, 2, 18), kAccent);
}

QList<qreal> EvenStops(int count, qreal first, qreal last) {
    QList<qreal> stops;
    for (int k = 0; k < count; ++k)
        stops << first + std::round((last - first) * k / (count - 1));
    return stops;
}

QList<qreal> SteppedStops(int count, qreal first, qreal step) {
    QList<qreal> stops;
    for (int k = 0; k < count; ++k)
        stops << first + step * k;
    return stops;
}

}  // namespace velmar::skingen
