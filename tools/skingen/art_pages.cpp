// The settings pages (912 x 500 each) and the pictures painted on them.
#include <QLinearGradient>
#include <QPainterPath>
#include <QTransform>
#include <utility>

#include "art.h"

namespace velmar::skingen {

namespace {

// The floor every page shares. Pages draw every text of their own (in the user's language), so
// their art carries none.
void PageBackground(QPainter& p, QSize size) {
    const QRect all(QPoint(0, 0), size);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, kPage);
    g.setColorAt(1, kField);
    p.fillRect(all, g);
    p.setPen(QPen(kLineSoft, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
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
    Glow(p, body.adjusted(-40, -30, 40, 40), kAccent, 36);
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
    // The light band along the rear edge: the shell's outline drawn a little inside itself,
    // on the lower part only.
    const QPointF rear(c.x(), body.top() + h * 0.45);
    const QPainterPath band = QTransform()
                                  .translate(rear.x(), rear.y())
                                  .scale(0.9, 0.93)
                                  .translate(-rear.x(), -rear.y())
                                  .map(shell);
    p.save();
    p.setClipRect(QRectF(body.left() - 10, body.top() + h * 0.72, w + 20, h));
    p.setBrush(Qt::NoBrush);
    const qreal from = body.top() + h * 0.72;
    for (const auto& [width, alpha] : {std::pair{7.0, 60}, std::pair{2.0, 255}}) {
        // The band fades in from where it starts on the flanks.
        QLinearGradient fade(0, from, 0, from + 50);
        fade.setColorAt(0, Alpha(kAccent, 0));
        fade.setColorAt(1, Alpha(kAccent, alpha));
        p.setPen(QPen(QBrush(fade), width, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(band);
    }
    p.restore();
    // Logo on the palm.
    PaintEmblem(p, QRectF(c.x() - 13, body.top() + h * 0.60, 26, 26));
}

}  // namespace

// The button page: key assignments in the left frame, performance in the right one (the page
// draws both frames), the mouse between them.
void ButtonPage(QPainter& p, QSize size) {
    PageBackground(p, size);
    FramedSection(p, QRect(QPoint(10, 35), QPoint(307, 480)));
    FramedSection(p, QRect(QPoint(size.width() - 330, 35), QPoint(size.width() - 10, 480)));
    MouseTopView(p, QPointF((307 + size.width() - 330) / 2.0, 257));
}

// The advanced page: DPI stages in the left frame, lighting in the right one.
void AdvancedPage(QPainter& p, QSize size) {
    PageBackground(p, size);
    FramedSection(p, QRect(QPoint(10, 35), QPoint(530, 480)));
    FramedSection(p, QRect(QPoint(size.width() - 374, 35), QPoint(size.width() - 10, 480)));
}

// The macro page: the macro list and the event list, each with its label above and its two
// buttons below, and the recording options in a column at x 640.
void MacroPage(QPainter& p, QSize size) {
    PageBackground(p, size);
    SectionPanel(p, QRectF(150, 52, 194, 432));
    SectionPanel(p, QRectF(392, 52, 194, 432));
    SectionPanel(p, QRectF(624, 52, size.width() - 636, 336));
    // A faint timeline of key events left of the lists.
    const qreal x = 80, top = 80, bottom = 456;
    FadingRule(p, QRectF(x - 0.5, top, 1, bottom - top), kAccent, 90);
    for (int i = 0; i < 8; ++i) {
        const qreal y = top + 24 + i * 44;
        const bool down = i % 2 == 0;
        p.setPen(Qt::NoPen);
        p.setBrush(Alpha(kAccent, down ? 110 : 60));
        p.drawEllipse(QPointF(x, y), 3, 3);
        p.fillRect(QRectF(x + 8, y - 0.5, down ? 34 : 20, 1), Alpha(kTextDim, 60));
    }
}

// The support page: the emblem large, and a card for the support text the page draws at
// (221, 400)-(851, 460).
void SupportPage(QPainter& p, QSize size) {
    PageBackground(p, size);
    const QPointF centre(size.width() / 2.0, 190);
    Glow(p, QRectF(centre.x() - 150, centre.y() - 110, 300, 220), kAccent, 40);
    PaintEmblem(p, QRectF(centre.x() - 60, centre.y() - 60, 120, 120));
    p.setFont(Font(18, 700, 9));
    p.setPen(kText);
    p.drawText(QRectF(0, 268, size.width(), 30), Qt::AlignCenter, QStringLiteral("VELMAR"));
    FadingRule(p, QRectF(centre.x() - 140, 312, 280, 1), kAccent, 160);
    Panel(p, QRectF(201, 388, 670, 84), 8, kPanel, kLine);
    p.fillRect(QRectF(202, 400, 2, 60), kAccent);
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
