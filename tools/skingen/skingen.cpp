// skingen: paints the program's skin at build time. Every image a window loads is drawn here
// in one dark theme with a single cyan accent, at the sizes the windows are laid out for, and
// written with the marker file and the icons into the output folder:
//
//   skingen --out DIR/skins [--icon DIR/appico.ico] [--text text.xml | --title TITLE]
//
// The marker file carries the window title (tc_title of the texts) at byte 192 in UTF-16LE; the
// program refuses a skin folder whose marker names another product.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <functional>

#include "text/text_table.h"

namespace {

const char* const kUsage =
    "usage: skingen --out DIR [--icon FILE] [--text TEXT_XML | --title TITLE]\n";

// The palette.
const QColor kBase(14, 16, 21);        // window floor
const QColor kBaseTop(22, 25, 32);     // top of the floor gradient
const QColor kPanel(24, 27, 35);       // panels
const QColor kPanelHi(32, 36, 46);     // raised controls
const QColor kLine(44, 50, 63);        // borders
const QColor kLineSoft(34, 39, 50);    // separators
const QColor kText(214, 220, 230);     // painted texts
const QColor kTextDim(120, 130, 146);  // secondary texts
const QColor kAccent(0, 212, 255);     // the one accent
const QColor kDanger(232, 64, 80);     // the close button's hover only

QColor Alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

QImage NewImage(int w, int h, QColor fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QFont Font(int pixels, int weight, qreal spacing = 0) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void Setup(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A rounded panel with a hairline border and a faint top highlight.
void Panel(QPainter& p, const QRectF& r, qreal radius, QColor fill = kPanel,
           QColor border = kLine) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, fill.lighter(108));
    g.setColorAt(1, fill);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A soft glow under an accent line.
void Glow(QPainter& p, const QRectF& r, QColor c, int alpha) {
    QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
    g.setColorAt(0, Alpha(c, alpha));
    g.setColorAt(1, Alpha(c, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
}

void Chevron(QPainter& p, QPointF c, qreal size, QColor colour, bool down = true) {
    QPainterPath path;
    if (down) {
        path.moveTo(c.x() - size, c.y() - size / 2);
        path.lineTo(c.x(), c.y() + size / 2);
        path.lineTo(c.x() + size, c.y() - size / 2);
    } else {  // right
        path.moveTo(c.x() - size / 2, c.y() - size);
        path.lineTo(c.x() + size / 2, c.y());
        path.lineTo(c.x() - size / 2, c.y() + size);
    }
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The emblem: a hexagon with a stylised "V" cut, in the accent colour.
void Emblem(QPainter& p, const QRectF& r) {
    const QPointF c = r.center();
    const qreal rad = std::min(r.width(), r.height()) / 2 - 1;
    QPainterPath hex;
    for (int i = 0; i < 6; ++i) {
        const qreal a = (60.0 * i - 90.0) * M_PI / 180.0;
        const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
        i == 0 ? hex.moveTo(pt) : hex.lineTo(pt);
    }
    hex.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(10, 60, 78));
    g.setColorAt(1, QColor(6, 26, 36));
    p.setBrush(g);
    p.setPen(QPen(kAccent, std::max<qreal>(1.2, rad / 10)));
    p.drawPath(hex);
    QPainterPath v;
    v.moveTo(c.x() - rad * 0.48, c.y() - rad * 0.38);
    v.lineTo(c.x(), c.y() + rad * 0.48);
    v.lineTo(c.x() + rad * 0.48, c.y() - rad * 0.38);
    p.setPen(
        QPen(kAccent, std::max<qreal>(1.5, rad / 5.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

void WindowFloor(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kBaseTop);
    g.setColorAt(1, kBase);
    p.fillRect(r, g);
    // A fine diagonal texture keeps large areas from looking flat.
    p.setPen(QPen(QColor(255, 255, 255, 5), 1));
    for (int x = -r.height(); x < r.width(); x += 6)
        p.drawLine(QPointF(x, r.height()), QPointF(x + r.height(), 0));
}

void Frame(QPainter& p, const QRect& r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kLine, 1));
    p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    QLinearGradient top(r.left(), 0, r.right(), 0);
    top.setColorAt(0, Alpha(kAccent, 0));
    top.setColorAt(0.5, Alpha(kAccent, 220));
    top.setColorAt(1, Alpha(kAccent, 0));
    p.fillRect(QRect(r.left() + 1, r.top(), r.width() - 2, 2), top);
}

// ---- the main window ----

QImage MainBackground() {
    QImage image = NewImage(960, 700);
    QPainter p(&image);
    Setup(p);
    WindowFloor(p, image.rect());

    // Title bar.
    QLinearGradient bar(0, 0, 0, 44);
    bar.setColorAt(0, QColor(26, 30, 39));
    bar.setColorAt(1, QColor(19, 22, 29));
    p.fillRect(QRect(1, 2, 958, 42), bar);
    p.fillRect(QRect(1, 44, 958, 1), kLineSoft);
    p.setFont(Font(15, 700, 3.5));
    p.setPen(kText);
    p.drawText(QRect(52, 4, 300, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VELMAR"));
    const int wordWidth = QFontMetrics(Font(15, 700, 3.5)).horizontalAdvance("VELMAR");
    p.setFont(Font(10, 500, 2));
    p.setPen(kTextDim);
    p.drawText(QRect(52 + wordWidth + 12, 4, 300, 32), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("MOUSE CONFIGURATOR"));

    // Page tabs: the same chip in every state; the caption colour shows the current page.
    const QRect tabs[4] = {
        QRect(QPoint(42, 51), QPoint(161, 80)), QRect(QPoint(191, 51), QPoint(312, 80)),
        QRect(QPoint(672, 51), QPoint(801, 80)), QRect(QPoint(829, 51), QPoint(947, 80))};
    for (const QRect& t : tabs) {
        Panel(p, t, 6, QColor(25, 29, 38), kLine);
        p.fillRect(QRect(t.left() + 14, t.bottom() - 1, t.width() - 28, 2), Alpha(kAccent, 70));
    }
    // Between the tab pairs: an accent rail with the emblem.
    QLinearGradient rail(330, 0, 655, 0);
    rail.setColorAt(0, Alpha(kAccent, 0));
    rail.setColorAt(0.5, Alpha(kAccent, 150));
    rail.setColorAt(1, Alpha(kAccent, 0));
    p.fillRect(QRect(330, 65, 325, 1), rail);
    Glow(p, QRectF(462, 41, 60, 48), kAccent, 60);
    Emblem(p, QRectF(478, 52, 28, 28));

    // The page area: pages cover it; without one it still reads as a panel.
    Panel(p, QRectF(34, 88, 920, 508), 10, QColor(20, 23, 30), kLine);
    p.setPen(QPen(kLineSoft, 1));
    p.setFont(Font(12, 600, 4));
    p.setPen(Alpha(kTextDim, 90));
    p.drawText(QRect(38, 92, 912, 500), Qt::AlignCenter, QStringLiteral("VELMAR"));

    // Bottom: profile label with its menu chevron, profile slots, version, command row.
    p.fillRect(QRect(20, 640, 920, 1), kLineSoft);
    Panel(p, QRectF(47, 600, 257, 34), 8, QColor(22, 26, 34), kLine);
    p.fillRect(QRect(57, 632, 237, 2), Alpha(kAccent, 120));
    Chevron(p, QPointF(286, 617), 4, kAccent);
    p.setPen(QPen(kLineSoft, 1));
    p.drawLine(QPointF(270.5, 606), QPointF(270.5, 628));
    // Status dot before the version text.
    p.setPen(Qt::NoPen);
    p.setBrush(Alpha(kAccent, 200));
    p.drawEllipse(QPointF(40, 670), 3, 3);
    Frame(p, image.rect());
    return image;
}

QImage MainIcon() {
    QImage image = NewImage(64, 64);
    QPainter p(&image);
    Setup(p);
    Emblem(p, QRectF(2, 2, 60, 60));
    return image;
}

// Window buttons: minimise and close, 24 x 24.
QImage WindowButton(bool close, bool hover) {
    QImage image = NewImage(24, 24);
    QPainter p(&image);
    Setup(p);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(close ? kDanger : QColor(46, 52, 66));
        p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    }
    p.setPen(QPen(hover ? QColor(255, 255, 255) : kTextDim, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    } else {
        p.drawLine(QPointF(7.5, 12.5), QPointF(16.5, 12.5));
    }
    return image;
}

// Restore, apply and cancel: one strip of three segments, 233 x 40.
QImage CommandStrip(int state) {  // 0 normal, 1 hover, 2 down
    QImage image = NewImage(233, 40);
    QPainter p(&image);
    Setup(p);
    const int cuts[4] = {0, 78, 156, 233};
    for (int i = 0; i < 3; ++i) {
        const QRectF r(cuts[i] + 2, 3, cuts[i + 1] - cuts[i] - 4, 34);
        const bool primary = i == 1;
        QColor fill = primary ? QColor(9, 46, 58) : QColor(28, 32, 42);
        QColor border = primary ? Alpha(kAccent, 200) : kLine;
        if (state == 1) {
            fill = primary ? QColor(10, 64, 80) : QColor(36, 41, 53);
            border = primary ? kAccent : Alpha(kAccent, 150);
        } else if (state == 2) {
            fill = QColor(10, 13, 18);
            border = kAccent;
        }
        if (state == 1 || (primary && state == 0)) Glow(p, r.adjusted(-4, 8, 4, 16), kAccent, 40);
        Panel(p, r, 7, fill, border);
        if (state == 2)
            p.fillRect(QRectF(r.left() + 10, r.bottom() - 3, r.width() - 20, 2), kAccent);
    }
    return image;
}

// A profile slot: 103 x 34; the down image marks the current profile.
QImage ProfileButton(bool down) {
    QImage image = NewImage(103, 34);
    QPainter p(&image);
    Setup(p);
    if (down) {
        Glow(p, QRectF(-6, 14, 115, 30), kAccent, 70);
        Panel(p, QRectF(1, 1, 101, 32), 8, QColor(8, 40, 52), kAccent);
        p.fillRect(QRectF(14, 30, 75, 2), kAccent);
    } else {
        Panel(p, QRectF(1, 1, 101, 32), 8, QColor(27, 31, 40), kLine);
    }
    return image;
}

// ---- dialogs ----

QImage DialogBackground(int w, int h, const QString& mark) {
    QImage image = NewImage(w, h);
    QPainter p(&image);
    Setup(p);
    WindowFloor(p, image.rect());
    QLinearGradient bar(0, 0, 0, 38);
    bar.setColorAt(0, QColor(26, 30, 39));
    bar.setColorAt(1, QColor(19, 22, 29));
    p.fillRect(QRect(1, 2, w - 2, 36), bar);
    p.fillRect(QRect(1, 38, w - 2, 1), kLineSoft);
    Frame(p, image.rect());
    if (!mark.isEmpty()) {
        p.setFont(Font(10, 600, 2));
        p.setPen(Alpha(kTextDim, 110));
        p.drawText(QRect(0, 8, w - 52, 22), Qt::AlignRight | Qt::AlignVCenter, mark);
    }
    return image;
}

QImage MessageBackground() {
    QImage image = DialogBackground(530, 195, QStringLiteral("VELMAR"));
    QPainter p(&image);
    Setup(p);
    p.fillRect(QRect(20, 140, 490, 1), kLineSoft);
    return image;
}

QImage MessageIcon() {
    QImage image = NewImage(40, 40);
    QPainter p(&image);
    Setup(p);
    Glow(p, QRectF(0, 0, 40, 40), kAccent, 70);
    p.setPen(QPen(kAccent, 2));
    p.setBrush(QColor(8, 38, 48));
    p.drawEllipse(QRectF(5, 5, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(20, 13.5), 2, 2);
    p.drawRoundedRect(QRectF(18.3, 17.5, 3.4, 11), 1.5, 1.5);
    return image;
}

// Dialog push buttons: 100 x 30.
QImage PushButton(int state) {
    QImage image = NewImage(100, 30);
    QPainter p(&image);
    Setup(p);
    QColor fill = state == 0   ? QColor(30, 35, 45)
                  : state == 1 ? QColor(38, 44, 57)
                               : QColor(10, 13, 18);
    QColor border = state == 0 ? kLine : kAccent;
    if (state == 1) Glow(p, QRectF(-4, 12, 108, 26), kAccent, 45);
    Panel(p, QRectF(1, 1, 98, 28), 6, fill, border);
    if (state == 2) p.fillRect(QRectF(12, 26, 76, 2), kAccent);
    return image;
}

// The progress dialog: 530 x 150, the bar at (45, 101)-(486, 123). The filled image differs from
// the empty one only inside the bar, since the dialog reveals it from the left.
QImage ProgressBackground(bool filled) {
    QImage image = DialogBackground(530, 150, QString());
    QPainter p(&image);
    Setup(p);
    const QRectF bar(45, 101, 441, 22);
    Panel(p, bar, 11, QColor(10, 12, 16), kLine);
    if (filled) {
        const QRectF inner = bar.adjusted(3, 3, -3, -3);
        QLinearGradient g(inner.topLeft(), inner.topRight());
        g.setColorAt(0, QColor(0, 110, 150));
        g.setColorAt(1, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(inner, 8, 8);
        p.fillRect(QRectF(inner.left() + 6, inner.top() + 2, inner.width() - 12, 2),
                   QColor(255, 255, 255, 60));
    }
    return image;
}

// ---- pages (912 x 500) ----

QImage PageBackground(const QString& title, const std::function<void(QPainter&)>& extra) {
    QImage image = NewImage(912, 500);
    QPainter p(&image);
    Setup(p);
    QLinearGradient g(0, 0, 0, 500);
    g.setColorAt(0, QColor(21, 24, 31));
    g.setColorAt(1, QColor(17, 19, 25));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(kLineSoft, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, 911, 499), 8, 8);
    if (!title.isEmpty()) {
        p.setFont(Font(10, 700, 3));
        p.setPen(Alpha(kTextDim, 150));
        p.drawText(QRect(0, 470, 896, 22), Qt::AlignRight | Qt::AlignVCenter, title);
    }
    if (extra) extra(p);
    return image;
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
    g.setColorAt(0, QColor(40, 45, 58));
    g.setColorAt(0.6, QColor(24, 27, 35));
    g.setColorAt(1, QColor(15, 17, 22));
    p.setPen(QPen(QColor(70, 78, 96), 1.5));
    p.setBrush(g);
    p.drawPath(shell);
    // Button split and the palm seam.
    p.setPen(QPen(QColor(10, 12, 16), 2.2));
    p.drawLine(QPointF(c.x(), body.top() + 2), QPointF(c.x(), body.top() + h * 0.40));
    QPainterPath seam;
    seam.moveTo(body.left() + 8, body.top() + h * 0.46);
    seam.quadTo(c.x(), body.top() + h * 0.36, body.right() - 8, body.top() + h * 0.46);
    p.drawPath(seam);
    // Scroll wheel.
    const QRectF wheel(c.x() - 9, body.top() + h * 0.10, 18, 46);
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(QColor(12, 40, 50));
    p.drawRoundedRect(wheel, 8, 8);
    p.setPen(QPen(Alpha(kAccent, 140), 1));
    for (int i = 1; i < 6; ++i)
        p.drawLine(QPointF(wheel.left() + 4, wheel.top() + i * 7.7),
                   QPointF(wheel.right() - 4, wheel.top() + i * 7.7));
    // DPI button behind the wheel.
    p.setPen(QPen(QColor(70, 78, 96), 1.2));
    p.setBrush(QColor(20, 23, 30));
    p.drawRoundedRect(QRectF(c.x() - 7, body.top() + h * 0.27, 14, 20), 5, 5);
    // Side buttons on the left flank.
    p.setBrush(QColor(30, 34, 44));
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
    Emblem(p, QRectF(c.x() - 13, body.top() + h * 0.60, 26, 26));
}

void SectionPanel(QPainter& p, const QRectF& r, const QString& caption) {
    Panel(p, r, 10, QColor(24, 27, 35), kLine);
    if (!caption.isEmpty()) {
        p.setFont(Font(10, 700, 2));
        p.setPen(kTextDim);
        p.drawText(r.adjusted(16, 8, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption);
    }
    p.fillRect(QRectF(r.left() + 16, r.top() + 26, 28, 2), kAccent);
}

// ---- small controls ----

QImage CheckBox(int state) {  // 17 x 17
    QImage image = NewImage(17, 17);
    QPainter p(&image);
    Setup(p);
    Panel(p, QRectF(0.5, 0.5, 16, 16), 4, state == 2 ? QColor(8, 46, 58) : QColor(18, 21, 28),
          state == 0 ? QColor(70, 78, 96) : kAccent);
    if (state == 2) {
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7.5, 11.5);
        tick.lineTo(12.5, 5.5);
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return image;
}

QImage RadioButton(int state) {  // 18 x 18
    QImage image = NewImage(18, 18);
    QPainter p(&image);
    Setup(p);
    p.setPen(QPen(state == 0 ? QColor(70, 78, 96) : kAccent, 1.4));
    p.setBrush(QColor(18, 21, 28));
    p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    if (state == 2) {
        Glow(p, QRectF(1, 1, 16, 16), kAccent, 90);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(9, 9), 4, 4);
    }
    return image;
}

QImage ComboButton(int state) {  // 150 x 26
    QImage image = NewImage(150, 26);
    QPainter p(&image);
    Setup(p);
    Panel(p, QRectF(0, 0, 150, 26), 5,
          state == 1   ? QColor(36, 41, 53)
          : state == 2 ? QColor(10, 13, 18)
                       : QColor(27, 31, 40),
          state == 0 ? kLine : kAccent);
    Chevron(p, QPointF(137, 13), 3.5, state == 0 ? kTextDim : kAccent);
    return image;
}

// A key row of the button page: 134 x 30, the assignment's caption is drawn on it.
QImage KeyButton(int state) {
    QImage image = NewImage(134, 30);
    QPainter p(&image);
    Setup(p);
    if (state == 1) Glow(p, QRectF(-6, 10, 146, 26), kAccent, 40);
    Panel(p, QRectF(0, 0, 134, 30), 6,
          state == 1   ? QColor(36, 41, 53)
          : state == 2 ? QColor(8, 40, 52)
                       : QColor(27, 31, 40),
          state == 0 ? kLine : kAccent);
    p.fillRect(QRectF(0.5, 7, 2, 16), state == 0 ? Alpha(kAccent, 120) : kAccent);
    return image;
}

QImage Thumb(const QColor& colour) {  // 14 x 22
    QImage image = NewImage(14, 22);
    QPainter p(&image);
    Setup(p);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, 12, 16), 3, 3);
    path.moveTo(2, 15);
    path.lineTo(7, 21);
    path.lineTo(12, 15);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    p.drawPath(path.simplified());
    p.setPen(QPen(Alpha(Qt::black, 110), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(4.5, 6 + 2.5 * i), QPointF(9.5, 6 + 2.5 * i));
    return image;
}

// A slider bar with its stops.
QImage SliderBar(int width, int height, const QList<qreal>& stops) {
    QImage image = NewImage(width, height);
    QPainter p(&image);
    Setup(p);
    const qreal y = height / 2.0;
    const qreal left = stops.isEmpty() ? 4 : stops.first();
    const qreal right = stops.isEmpty() ? width - 4 : stops.last();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 12, 16));
    p.drawRoundedRect(QRectF(left - 4, y - 3, right - left + 8, 6), 3, 3);
    QLinearGradient g(left, 0, right, 0);
    g.setColorAt(0, Alpha(kAccent, 60));
    g.setColorAt(1, Alpha(kAccent, 160));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(left - 2, y - 1, right - left + 4, 2), 1, 1);
    for (qreal x : stops) {
        p.setBrush(QColor(70, 78, 96));
        p.drawEllipse(QPointF(x, y), 2.6, 2.6);
    }
    return image;
}

QImage ListIcon(int kind, bool selected) {  // 16 x 16: 2 key up, 3 key down, 4 delay
    QImage image = NewImage(16, 16);
    QPainter p(&image);
    Setup(p);
    const QColor c = selected ? QColor(255, 255, 255) : kAccent;
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == 4) {
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(8, 8), QPointF(8, 5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    } else {
        const bool up = kind == 2;
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        Chevron(p, QPointF(8, up ? 6 : 10), 4, c, !up ? true : false);
        if (up) {
            QPainterPath a;
            a.moveTo(4, 7);
            a.lineTo(8, 3);
            a.lineTo(12, 7);
            p.drawPath(a);
        }
    }
    return image;
}

QImage NumberBadge(int n) {  // 20 x 20
    QImage image = NewImage(20, 20);
    QPainter p(&image);
    Setup(p);
    p.setPen(QPen(kAccent, 1.2));
    p.setBrush(QColor(10, 30, 38));
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setFont(Font(11, 700));
    p.setPen(kText);
    p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QString::number(n));
    return image;
}

QImage PlusMark() {  // 16 x 16
    QImage image = NewImage(16, 16);
    QPainter p(&image);
    Setup(p);
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    return image;
}

QImage FireKeyLogo() {  // 120 x 60
    QImage image = NewImage(120, 60);
    QPainter p(&image);
    Setup(p);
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
    return image;
}

// Menu item backgrounds (bitmaps without alpha): the library stretches the middle.
QImage MenuItem(bool sub, bool hover) {
    QImage image(130, 20, QImage::Format_RGB32);
    image.fill(sub ? QColor(22, 25, 32) : QColor(26, 29, 37));
    QPainter p(&image);
    Setup(p);
    if (hover) {
        QLinearGradient g(0, 0, 130, 0);
        g.setColorAt(0, QColor(8, 58, 72));
        g.setColorAt(1, sub ? QColor(22, 25, 32) : QColor(26, 29, 37));
        p.fillRect(image.rect(), g);
        p.fillRect(QRect(0, 2, 3, 16), kAccent);
    }
    return image;
}

bool Save(const QImage& image, const QString& path) {
    QImageWriter writer(path);
    if (!writer.write(image)) {
        std::fprintf(stderr, "skingen: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

bool WriteMarker(const QString& path, const QString& title) {
    QByteArray data(520, '\0');
    const QByteArray head = QByteArrayLiteral("VELMAR SKIN 1\r\nDark theme, cyan accent.\r\n");
    std::copy(head.begin(), head.end(), data.begin());
    // The title at byte 192, UTF-16LE, zero-terminated; at most 163 characters fit.
    const QString t = title.left(163);
    for (int i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        data[192 + 2 * i] = static_cast<char>(c & 0xFF);
        data[193 + 2 * i] = static_cast<char>(c >> 8);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString out, icon, title = QStringLiteral("Velmar");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--out")
            out = args[i + 1];
        else if (args[i] == "--icon")
            icon = args[i + 1];
        else if (args[i] == "--title")
            title = args[i + 1];
        else if (args[i] == "--text") {
            velmar::LoadTextTable(args[i + 1].toStdU16String());
            if (velmar::TextTable.tc_title.empty()) {
                std::fprintf(stderr, "skingen: no tc_title in %s\n", qPrintable(args[i + 1]));
                return 1;
            }
            title = QString::fromStdU16String(velmar::TextTable.tc_title);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out.isEmpty() || !QDir().mkpath(out)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QDir dir(out);
    bool ok = true;
    auto save = [&](const QString& name, const QImage& image) {
        ok = Save(image, dir.filePath(name)) && ok;
    };

    save("main_nr.png", MainBackground());
    save("mainico.png", MainIcon());
    save("min_nr.png", WindowButton(false, false));
    save("min_ov.png", WindowButton(false, true));
    save("exit_nr.png", WindowButton(true, false));
    save("exit_ov.png", WindowButton(true, true));
    save("apply_nr.png", CommandStrip(0));
    save("apply_ov.png", CommandStrip(1));
    save("apply_dn.png", CommandStrip(2));
    save("profilebtn_nr.png", ProfileButton(false));
    save("profilebtn_dn.png", ProfileButton(true));

    save("msg_nr.png", MessageBackground());
    save("msgico.png", MessageIcon());
    save("btn_nr.png", PushButton(0));
    save("btn_ov.png", PushButton(1));
    save("btn_dn.png", PushButton(2));
    save("progress_nr.png", ProgressBackground(false));
    save("progress_ov.png", ProgressBackground(true));

    save("key_nr.png", PageBackground("BUTTONS", [](QPainter& p) {
             SectionPanel(p, QRectF(12, 12, 548, 450), "BUTTON ASSIGNMENT");
             MouseTopView(p, QPointF(392, 262));
             SectionPanel(p, QRectF(576, 12, 324, 450), "PERFORMANCE");
         }));
    save("bk_nr.png", PageBackground("ADVANCED", [](QPainter& p) {
             SectionPanel(p, QRectF(10, 35, 520, 445), QString());
             SectionPanel(p, QRectF(545, 35, 355, 445), QString());
         }));
    save("macro_nr.png", PageBackground("MACROS", [](QPainter& p) {
             SectionPanel(p, QRectF(12, 12, 370, 450), "MACRO LIST");
             SectionPanel(p, QRectF(396, 12, 504, 450), "EVENTS");
         }));
    save("Support_nr.png", PageBackground("SUPPORT", [](QPainter& p) {
             SectionPanel(p, QRectF(12, 12, 888, 450), "SUPPORT");
             Emblem(p, QRectF(406, 150, 100, 100));
         }));

    for (int s = 0; s < 3; ++s) {
        static const char* const suffix[] = {"nr", "ov", "dn"};
        save(QStringLiteral("check_%1.png").arg(suffix[s]), CheckBox(s));
        save(QStringLiteral("radio_%1.png").arg(suffix[s]), RadioButton(s));
        save(QStringLiteral("combo_%1.png").arg(suffix[s]), ComboButton(s));
        save(QStringLiteral("button_%1.png").arg(suffix[s]), KeyButton(s));
    }
    save("slider.png", Thumb(kAccent));
    save("slider1.png", Thumb(kAccent));
    save("slider2.png", Thumb(QColor(255, 176, 32)));
    // Two-thumb DPI bars: stops from 10 to 330.
    for (int n : {10, 11, 14, 16, 18, 19, 21}) {
        QList<qreal> stops;
        for (int k = 0; k < n; ++k)
            stops << 10 + std::round(320.0 * k / (n - 1));
        save(QStringLiteral("bar%1.png").arg(n), SliderBar(344, 14, stops));
    }
    // Single-thumb bars of the rate panel.
    for (int n : {2, 3, 4}) {
        QList<qreal> stops;
        const int step = 243 / (n - 1);
        for (int k = 0; k < n; ++k)
            stops << 14 + step * k;
        save(QStringLiteral("bar2_%1.png").arg(n), SliderBar(269, 14, stops));
    }
    {
        QList<qreal> stops;
        for (int k = 0; k < 10; ++k)
            stops << 14 + 27 * k;
        save("bar2_10.png", SliderBar(269, 14, stops));
    }
    save("UP_N.png", ListIcon(2, false));
    save("UP_D.png", ListIcon(2, true));
    save("DN_N.png", ListIcon(3, false));
    save("DN_D.png", ListIcon(3, true));
    save("TM_N.png", ListIcon(4, false));
    save("TM_D.png", ListIcon(4, true));
    for (int n = 1; n <= 8; ++n)
        save(QStringLiteral("number%1.png").arg(n), NumberBadge(n));
    save("plus.png", PlusMark());
    save("firekeylogo.png", FireKeyLogo());

    save("menu_nr.bmp", MenuItem(false, false));
    save("menu_ov.bmp", MenuItem(false, true));
    save("menusub_nr.bmp", MenuItem(true, false));
    save("menusub_ov.bmp", MenuItem(true, true));

    ok = WriteMarker(dir.filePath("mak.skn"), title) && ok;
    if (!icon.isEmpty()) {
        QImage big = MainIcon().scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ok = Save(big, icon) && ok;
    }
    return ok ? 0 : 1;
}
