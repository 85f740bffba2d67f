#pragma once
// How the pages draw their texts over the skin: transparent, in the page font, never clipped to
// their rectangle. A label wraps at word boundaries around the middle of its rectangle; a single
// line is cut with an ellipsis where it would leave its rectangle.
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>

namespace velmar {

inline void DrawWrappedText(QPainter& p, const QRect& rect, const QString& text,
                            Qt::Alignment horizontal = Qt::AlignLeft) {
    if (text.isEmpty()) return;
    p.drawText(
        rect, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextWordWrap | Qt::TextDontClip,
        text);
}

inline void DrawSingleLine(QPainter& p, const QRect& rect, const QString& text,
                           Qt::Alignment horizontal = Qt::AlignLeft) {
    if (text.isEmpty()) return;
    const QString shown =
        QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, std::max(0, rect.width()));
    p.drawText(
        rect,
        static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip,
        shown);
}

// A rectangle given by its edges, the right and bottom ones outside it.
inline QRect EdgeRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace velmar
