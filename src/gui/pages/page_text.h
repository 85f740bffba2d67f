#pragma once
// How the pages draw their texts over the skin: transparent, in the page font, never clipped to
// their rectangle, fitted as the skinned texts are (skin_text.h). A label wraps at word
// boundaries onto a second line around the middle of its rectangle where one line is too narrow.
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>

#include "gui/controls/skin_text.h"

namespace velmar {

inline void DrawWrappedText(QPainter& p, const QRect& rect, const QString& text,
                            Qt::Alignment horizontal = Qt::AlignLeft) {
    DrawFittedText(p, rect, text, horizontal, 2, 2);
}

// Room left free between a panel's title and its frame line.
inline constexpr int kTitleGap = 6;

// The rectangle a panel title centred in rect is drawn in: rect, or wider about the same centre
// when the title needs it, as wide as the frame's inside (x1 to x2) allows.
inline QRect PanelTitleRect(const QFontMetrics& fm, const QRect& rect, const QString& title, int x1,
                            int x2) {
    const int needed = fm.horizontalAdvance(title);
    if (needed <= rect.width()) return rect;
    const int inner = x2 - x1 - 2 * kTitleGap;
    const int width = std::min(needed, inner);
    const int left =
        std::clamp(rect.center().x() + 1 - width / 2, x1 + kTitleGap, x2 - kTitleGap - width);
    return QRect(left, rect.top(), width, rect.height());
}

// A panel frame whose top edge is open between x1 + 20 and x1 + 120 and, wider where the title
// needs it, under the title centred in titleRect that is titleWidth wide.
inline void DrawPanelFrame(QPainter& p, int x1, int y1, int x2, int y2, const QRect& titleRect = {},
                           int titleWidth = 0) {
    int gapLeft = x1 + 20, gapRight = x1 + 120;
    if (titleWidth > 0) {
        const int shown = std::min(titleWidth, titleRect.width());
        const int left = titleRect.left() + (titleRect.width() - shown) / 2;
        gapLeft = std::max(x1 + 1, std::min(gapLeft, left - kTitleGap));
        gapRight = std::min(x2 - 1, std::max(gapRight, left + shown + kTitleGap));
    }
    p.drawLine(x1, y1, x1, y2);
    p.drawLine(x1, y2, x2, y2);
    p.drawLine(x2, y2, x2, y1);
    p.drawLine(x1, y1, gapLeft, y1);
    p.drawLine(gapRight, y1, x2, y1);
}

}  // namespace velmar
