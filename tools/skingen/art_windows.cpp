// The main window, its buttons, the dialogs and the menu bitmaps.
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>

#include "art.h"

namespace velmar::skingen {

// ---- the main window (960 x 700) ----

void MainBackground(QPainter& p, QSize size) {
    const QRect all(QPoint(0, 0), size);
    WindowFloor(p, all);

    TitleBar(p, size.width(), 44);
    p.setFont(Font(15, 700, 3.5));
    p.setPen(kText);
    p.drawText(QRect(52, 4, 300, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VELMAR"));
    const int wordWidth = QFontMetrics(Font(15, 700, 3.5)).horizontalAdvance("VELMAR");
    p.setFont(Font(10, 500, 2));
    p.setPen(kTextDim);
    p.drawText(QRect(52 + wordWidth + 12, 4, 300, 32), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("MOUSE CONFIGURATOR"));

    // Page tabs: the window cuts all their states out of this image, so every tab wears the
    // same quiet chip and only the caption's colour shows the current page.
    const QRect tabs[4] = {
        QRect(QPoint(42, 51), QPoint(161, 80)), QRect(QPoint(191, 51), QPoint(312, 80)),
        QRect(QPoint(672, 51), QPoint(801, 80)), QRect(QPoint(829, 51), QPoint(947, 80))};
    for (const QRect& t : tabs)
        ButtonFace(p, QRectF(t).adjusted(0, 0, 1, 1), 6, State::Normal);
    // Between the tab pairs: an accent rail with the emblem.
    FadingRule(p, QRectF(330, 65, 325, 1), kAccent, 150);
    Glow(p, QRectF(462, 41, 60, 48), kAccent, 60);
    PaintEmblem(p, QRectF(478, 52, 28, 28));

    // The page area, where the pages lie at (38, 92): without one it still reads as a page.
    const QRect page(38, 92, 912, 500);
    Panel(p, page, 8, kPage, kLineSoft);
    p.setFont(Font(12, 600, 4));
    p.setPen(Alpha(kTextDim, 90));
    p.drawText(page, Qt::AlignCenter, QStringLiteral("VELMAR"));

    // Bottom: the profile label (which opens the profile menu) level with the profile slots,
    // the version, the command row, a separator between them aligned with the page.
    p.fillRect(QRect(page.left(), 640, page.width(), 1), kLineSoft);
    Panel(p, QRectF(47, 598, 257, 34), 8, kFloorTop, kLine);
    p.fillRect(QRect(57, 629, 237, 2), Alpha(kAccent, 120));
    Chevron(p, QPointF(286, 615), 4, kAccent, Pointing::Down);
    p.setPen(QPen(kLineSoft, 1));
    p.drawLine(QPointF(270.5, 604), QPointF(270.5, 626));
    // Status dot before the version text.
    p.setPen(Qt::NoPen);
    p.setBrush(Alpha(kAccent, 200));
    p.drawEllipse(QPointF(40, 670), 3, 3);
    Frame(p, all);
}

void AppEmblem(QPainter& p, QSize size) {
    PaintEmblem(p, QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2));
}

// Minimise and close (24 x 24); only the close button turns red under the pointer.
void WindowButton(QPainter& p, QSize size, WindowGlyph glyph, State state) {
    const bool close = glyph == WindowGlyph::Close;
    const bool hover = state != State::Normal;
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(close ? kDanger : kControlHi.lighter(125));
        p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 5, 5);
    }
    p.setPen(QPen(hover ? QColor(Qt::white) : kTextDim, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    } else {
        p.drawLine(QPointF(7.5, 12.5), QPointF(16.5, 12.5));
    }
}

// Restore, apply and cancel: one strip of three segments (233 x 40) that the window cuts at
// 0, 78 and 156; apply in the middle is the primary command.
void CommandStrip(QPainter& p, QSize size, State state) {
    const int cuts[4] = {0, 78, 156, size.width()};
    for (int i = 0; i < 3; ++i)
        ButtonFace(p, QRectF(cuts[i] + 2, 3, cuts[i + 1] - cuts[i] - 4, size.height() - 6), 7,
                   state, i == 1 ? Role::Primary : Role::Plain);
}

// A profile slot (103 x 34); the down image marks the current profile.
void ProfileButton(QPainter& p, QSize size, State state) {
    ButtonFace(p, QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1), 8, state, Role::Toggle);
}

// ---- dialogs ----

namespace {

void DialogBackground(QPainter& p, QSize size, const QString& mark) {
    const QRect all(QPoint(0, 0), size);
    WindowFloor(p, all);
    TitleBar(p, size.width(), 38);
    Frame(p, all);
    if (!mark.isEmpty()) {
        p.setFont(Font(10, 600, 2));
        p.setPen(Alpha(kTextDim, 110));
        p.drawText(QRect(0, 8, size.width() - 52, 22), Qt::AlignRight | Qt::AlignVCenter, mark);
    }
}

}  // namespace

// The message dialog (530 x 195): the buttons sit below the separator.
void MessageBackground(QPainter& p, QSize size) {
    DialogBackground(p, size, QStringLiteral("VELMAR"));
    p.fillRect(QRect(20, 140, size.width() - 40, 1), kLineSoft);
}

void MessageIcon(QPainter& p, QSize size) {
    const QRectF all(QPointF(0, 0), size);
    Glow(p, all, kAccent, 70);
    p.setPen(QPen(kAccent, 2));
    p.setBrush(kAccentDeep);
    p.drawEllipse(all.adjusted(5, 5, -5, -5));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(20, 13.5), 2, 2);
    p.drawRoundedRect(QRectF(18.3, 17.5, 3.4, 11), 1.5, 1.5);
}

// Dialog push buttons (100 x 30).
void PushButton(QPainter& p, QSize size, State state) {
    ButtonFace(p, QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1), 6, state);
}

// The progress dialog (530 x 150), the bar at (45, 101)-(486, 123). The filled image differs
// from the empty one only inside the bar, since the dialog reveals it from the left.
void ProgressBackground(QPainter& p, QSize size, bool filled) {
    DialogBackground(p, size, QString());
    const QRectF bar(45, 101, 441, 22);
    Panel(p, bar, 11, kWell, kLine);
    if (filled) {
        const QRectF inner = bar.adjusted(3, 3, -3, -3);
        QLinearGradient g(inner.topLeft(), inner.topRight());
        g.setColorAt(0, kAccent.darker(175));
        g.setColorAt(1, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(inner, 8, 8);
        p.fillRect(QRectF(inner.left() + 6, inner.top() + 2, inner.width() - 12, 2),
                   QColor(255, 255, 255, 60));
    }
}

// Menu item backgrounds (bitmaps without alpha, 130 x 20): the menu library stretches the
// middle and keeps the ends.
void MenuItem(QPainter& p, QSize size, bool submenu, State state) {
    const QRect all(QPoint(0, 0), size);
    const QColor floor = submenu ? kFloorTop : kPanel;
    p.fillRect(all, floor);
    if (state != State::Normal) {
        QLinearGradient g(0, 0, size.width(), 0);
        g.setColorAt(0, kAccentDeepHi);
        g.setColorAt(1, floor);
        p.fillRect(all, g);
        p.fillRect(QRect(0, 2, 3, size.height() - 4), kAccent);
    }
}

}  // namespace velmar::skingen
