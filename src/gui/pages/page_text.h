#pragma once
// How the pages draw their texts over the skin: transparent, in the page font, never clipped to
// their rectangle. A label wraps at word boundaries around the middle of its rectangle; a single
// line (DrawSingleLine, shared with the controls) is cut with an ellipsis where it would leave
// its rectangle.
#include <QPainter>
#include <QRect>
#include <QString>

#include "gui/controls/skin_text.h"

namespace velmar {

inline void DrawWrappedText(QPainter& p, const QRect& rect, const QString& text,
                            Qt::Alignment horizontal = Qt::AlignLeft) {
    if (text.isEmpty()) return;
    p.drawText(
        rect, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextWordWrap | Qt::TextDontClip,
        text);
}

// A panel frame whose top edge is open between x1 + 20 and x1 + 120, where its title stands.
inline void DrawPanelFrame(QPainter& p, int x1, int y1, int x2, int y2) {
    p.drawLine(x1, y1, x1, y2);
    p.drawLine(x1, y2, x2, y2);
    p.drawLine(x2, y2, x2, y1);
    p.drawLine(x1, y1, x1 + 20, y1);
    p.drawLine(x1 + 120, y1, x2, y1);
}

}  // namespace velmar
