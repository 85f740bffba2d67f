// The settings pages (912 x 500 each) and the pictures painted on them.
#include <QLinearGradient>
#include <QPainterPath>

#include "art.h"

namespace velmar::skingen {

namespace {

// The floor every page shares, with the page's name small in the bottom right corner.
void PageBackground(QPainter& p, QSize size, const QString& title) {
    const QRect all(QPoint(0, 0), size);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, kPage);
    g.setColorAt(1, kField);
    p.fillRect(all, g);
    p.setPen(QPen(kLineSoft, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (!title.isEmpty()) {
        p.setFont(Font(10, 700, 3));
        p.setPen(Alpha(kTextDim, 150));
        p.drawText(QRect(0, size.height() - 30, size.width() - 16, 22),
                   Qt::AlignRight | Qt::AlignVCenter, title);
    }
}

// A top view of the mouse, centred on c, about 230 x 390 pixels.
void MouseTopView(QPainter& p, QPointF c) {
    const qreal w = 210, h = 360;
    const QRectF body(c.x() - w / 2, c.y() - h / 2, w, h);
    QPainterPath shell;
    shell.moveTo(body.center().x(), body.top());
    shell.cubicTo(body.right() + 4, body.top(), body.right() + 6, body.top() + h * 0.30,
                  body.right() - 6, body.top() + h * 0.55);
    shell.cubicTo(body.right() - 16, body.top() + h * 0.80, body.right() - 30, body.bottom(),
                  body.center().x(), body.bottom());
    shell.cubicTo(body.left() + 30, body.bottom(), body.left() + 16, body.top() + h * 0.80,
                  body.left() + 6, body.top() + h * 0.55);
    shell.cubicTo(body.left() - 6, body.top() + h * 0.30, body.left() - 4, body.top(),
                  body.center().x(), body.top());
    Glow(p, body.adjusted(-70, -40, 70, 60), kAccent, 36);
    QLinearGradient g(body.topLeft(), body.bottomRight());
    g.setColorAt(0, kControlHi.lighter(110));
    g.setColorAt(0.6, kPanel);
    g.setColorAt(1, kFloor);
    p.setPen(QPen(kLineHi, 1.5));
    p.setBrush(g);
    p.drawPath(shell);
    // Button split and the palm seam.
    p.setPen(QPen(kWell, 2.2));
    p.drawLine(QPointF(c.x(), body.top() + 2), QPointF(c.x(), body.top() + h * 0.40));
    QPainterPath seam;
    seam.moveTo(body.left() + 8, body.top() + h * 0.46);
    seam.quadTo(c.x(), body.top() + h * 0.36, body.right() - 8, body.top() + h * 0.46);
    p.drawPath(seam);
    // Scroll wheel.
    const QRectF wheel(c.x() - 9, body.top() + h * 0.10, 18, 46);
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(kAccentDeep);
    p.drawRoundedRect(wheel, 8, 8);
    p.setPen(QPen(Alpha(kAccent, 140), 1));
    for (int i = 1; i < 6; ++i)
        p.drawLine(QPointF(wheel.left() + 4, wheel.top() + i * 7.7),
                   QPointF(wheel.right() - 4, wheel.top() + i * 7.7));
    // DPI button behind the wheel.
    p.setPen(QPen(kLineHi, 1.2));
    p.setBrush(kPage);
    p.drawRoundedRect(QRectF(c.x() - 7, body.top() + h * 0.27, 14, 20), 5, 5);
    // Side buttons on the left flank.
    p.setBrush(kControl);
    p.drawRoundedRect(QRectF(body.left() - 2, body.top() + h * 0.47, 10, 34), 4, 4);
    p.drawRoundedRect(QRectF(body.left() - 1, body.top() + h * 0.58, 10, 34), 4, 4);
    // Accent light strip around the palm.
    QPainterPath strip;
    strip.moveTo(body.left() + 26, body.top() + h * 0.74);
    strip.quadTo(c.x(), body.bottom() + 18, body.right() - 26, body.top() + h * 0.74);
    p.setPen(QPen(Alpha(kAccent, 70), 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(strip);
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(strip);
    // Logo on the palm.
    PaintEmblem(p, QRectF(c.x() - 13, body.top() + h * 0.60, 26, 26));
}

}  // namespace

// The button page: the mouse with its assignments on the left, performance on the right.
void ButtonPage(QPainter& p, QSize size) {
    PageBackground(p, size, QStringLiteral("BUTTONS"));
    SectionPanel(p, QRectF(12, 12, 548, 450), QStringLiteral("BUTTON ASSIGNMENT"));
    MouseTopView(p, QPointF(392, 262));
    SectionPanel(p, QRectF(576, 12, 324, 450), QStringLiteral("PERFORMANCE"));
}

// The advanced page: DPI stages left, lighting right; the page draws both panel titles.
void AdvancedPage(QPainter& p, QSize size) {
    PageBackground(p, size, QStringLiteral("ADVANCED"));
    SectionPanel(p, QRectF(10, 35, 520, 445), QString());
    SectionPanel(p, QRectF(545, 35, 355, 445), QString());
}

void MacroPage(QPainter& p, QSize size) {
    PageBackground(p, size, QStringLiteral("MACROS"));
    SectionPanel(p, QRectF(12, 12, 370, 450), QStringLiteral("MACRO LIST"));
    SectionPanel(p, QRectF(396, 12, 504, 450), QStringLiteral("EVENTS"));
}

void SupportPage(QPainter& p, QSize size) {
    PageBackground(p, size, QStringLiteral("SUPPORT"));
    SectionPanel(p, QRectF(12, 12, 888, 450), QStringLiteral("SUPPORT"));
    PaintEmblem(p, QRectF(406, 150, 100, 100));
}

// The fire key dialog's logo (120 x 60): a lightning bolt in a glow.
void FireKeyLogo(QPainter& p, QSize) {
    Glow(p, QRectF(20, 0, 80, 60), kAccent, 70);
    QPainterPath bolt;
    bolt.moveTo(66, 6);
    bolt.lineTo(46, 33);
    bolt.lineTo(60, 33);
    bolt.lineTo(52, 55);
    bolt.lineTo(76, 24);
    bolt.lineTo(62, 24);
    bolt.closeSubpath();
    p.setPen(QPen(kAccent, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Alpha(kAccent, 60));
    p.drawPath(bolt);
}

}  // namespace velmar::skingen
