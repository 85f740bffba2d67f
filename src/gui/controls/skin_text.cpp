#include "gui/controls/skin_text.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace velmar {

void DrawSingleLine(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment horizontal) {
    if (text.isEmpty()) return;
    const QFontMetrics fm(painter.font());
    const QString shown = fm.elidedText(text, Qt::ElideRight, std::max(0, rect.width()));
    painter.drawText(rect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     shown);
}

void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text,
                 Qt::Alignment horizontal) {
    if (text.isEmpty() || rect.width() <= 0) return;
    const QFontMetrics fm(painter.font());
    const int lineHeight = fm.lineSpacing();
    const int fitting = std::max(1, rect.height() / std::max(1, lineHeight));

    // Break the text into lines of the rectangle's width.
    QTextLayout layout(text, painter.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();

    if (static_cast<int>(lines.size()) > fitting) {
        // The last line that fits takes the rest of the text and ends with an ellipsis.
        QString rest;
        for (size_t i = static_cast<size_t>(fitting) - 1; i < lines.size(); ++i)
            rest += (rest.isEmpty() ? QString() : QStringLiteral(" ")) + lines[i];
        lines.resize(static_cast<size_t>(fitting));
        lines.back() = fm.elidedText(rest, Qt::ElideRight, rect.width());
    }
    const int blockHeight = static_cast<int>(lines.size()) * lineHeight;
    int y = rect.top() + (rect.height() - blockHeight) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight),
                         horizontal | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         line);
        y += lineHeight;
    }
}

}  // namespace velmar
