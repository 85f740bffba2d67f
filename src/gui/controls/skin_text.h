#pragma once
// Rectangles as the window layouts give them, and the text drawing every skinned window shares:
// texts are drawn transparently over the window's images, cut with an ellipsis where they do
// not fit, never clipped to their rectangle.
#include <QPainter>
#include <QRect>
#include <QString>

namespace velmar {

// A rectangle by its edges: right and bottom are the first pixels outside it.
struct EdgeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
};

// One line in rect, vertically centred, aligned by horizontal (left, right or centre), cut
// with an ellipsis at the rectangle's width.
void DrawSingleLine(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment horizontal = Qt::AlignLeft);

// Lines broken at word boundaries to the rectangle's width, the block vertically centred; when
// not every line fits, the last one that does ends with an ellipsis.
void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text,
                 Qt::Alignment horizontal = Qt::AlignLeft);

}  // namespace velmar
