#include "gui/controls/skin_text.h"

#include <QFontMetrics>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace velmar {

namespace {

TextCutObserver& CutObserver() {
    static TextCutObserver observer;
    return observer;
}

// The sizes to try, largest first: the font's own, then one step smaller at a time down to the
// smallest allowed.
std::vector<QFont> SizesToTry(const QFont& font) {
    std::vector<QFont> sizes{font};
    if (font.pixelSize() > 0) {
        const int floor = std::max(1, (font.pixelSize() * kSmallestFontPercent + 50) / 100);
        for (int px = font.pixelSize() - 1; px >= floor; --px) {
            QFont smaller(font);
            smaller.setPixelSize(px);
            sizes.push_back(smaller);
        }
    } else if (font.pointSizeF() > 0) {
        const double floor = font.pointSizeF() * kSmallestFontPercent / 100.0;
        for (double pt = font.pointSizeF() - 0.5; pt >= floor - 1e-6; pt -= 0.5) {
            QFont smaller(font);
            smaller.setPointSizeF(pt);
            sizes.push_back(smaller);
        }
    }
    return sizes;
}

// Where a line may break: Unicode's line-break opportunities (after spaces, and between the
// characters of scripts written without them), but not after a hyphen inside a word, so that
// "L-Ctrl" or "DPI-Stufen" stay whole.
std::vector<int> BreakPositions(const QString& text) {
    std::vector<int> positions;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int pos = finder.toNextBoundary(); pos > 0 && pos < text.size();
         pos = finder.toNextBoundary()) {
        const QChar before = text.at(pos - 1);
        if (before == QLatin1Char('-') || before == QChar(0x2010)) continue;
        positions.push_back(pos);
    }
    positions.push_back(static_cast<int>(text.size()));
    return positions;
}

// The text broken into lines of at most width, each as long as will fit; a word wider than the
// width alone stays on a line of its own.
QStringList BreakLines(const QFont& font, const QString& text, int width) {
    const QFontMetrics fm(font);
    const std::vector<int> positions = BreakPositions(text);
    QStringList lines;
    int start = 0;
    size_t next = 0;
    while (start < text.size() && next < positions.size()) {
        size_t end = next;  // the first break always ends the line, fitting or not
        for (size_t i = next + 1; i < positions.size(); ++i) {
            if (fm.horizontalAdvance(text.mid(start, positions[i] - start).trimmed()) > width)
                break;
            end = i;
        }
        lines << text.mid(start, positions[end] - start).trimmed();
        start = positions[end];
        next = end + 1;
    }
    return lines;
}

bool AllWithin(const QFontMetrics& fm, const QStringList& lines, int width) {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return fm.horizontalAdvance(l) <= width; });
}

// How many lines of font the height holds within the limits.
int LinesFor(const QFontMetrics& fm, int height, int maxLines, int minLines) {
    const int holds = height / std::max(1, fm.height());
    return std::clamp(std::max(holds, minLines), 1, std::max(1, maxLines));
}

FittedText Fit(const QFont& font, const QString& text, int width, int height, int maxLines,
               int minLines);

// The widest line's width, once the lines are chosen.
FittedText Measured(FittedText fit) {
    const QFontMetrics fm(fit.font);
    for (const QString& line : fit.lines)
        fit.widest = std::max(fit.widest, fm.horizontalAdvance(line));
    return fit;
}

// Every text is fitted once per room: a page paints the same texts at every repaint. The fonts
// on offer do not change while the program runs, so an answer stays right; the memory is
// bounded by starting afresh when it is full.
struct FitKey {
    QString font, text;
    int width, height, maxLines, minLines;
    bool operator==(const FitKey&) const = default;
};

size_t qHash(const FitKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.font, key.text, key.width, key.height, key.maxLines, key.minLines);
}

constexpr qsizetype kFitsKept = 2048;

}  // namespace

FittedText FitText(const QFont& font, const QString& text, int width, int height, int maxLines,
                   int minLines) {
    static QHash<FitKey, FittedText> fits;
    FitKey key{font.key(), text, width, height, maxLines, minLines};
    if (const auto found = fits.constFind(key); found != fits.constEnd()) return *found;
    if (fits.size() >= kFitsKept) fits.clear();
    const FittedText fit = Measured(Fit(font, text, width, height, maxLines, minLines));
    fits.insert(std::move(key), fit);
    return fit;
}

namespace {

FittedText Fit(const QFont& font, const QString& text, int width, int height, int maxLines,
               int minLines) {
    FittedText fit;
    const std::vector<QFont> sizes = SizesToTry(font);
    // Each size on one line, then broken onto the lines the room holds (two at least where the
    // control grows into them); the skin's size first. Only when no size fits that way does a
    // text grow onto more lines than that (where the owner allows it).
    for (const int grow : {std::min(minLines, 2), minLines}) {
        for (const QFont& f : sizes) {
            const QFontMetrics fm(f);
            fit.font = f;
            fit.lineHeight = fm.height();
            if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width) {
                fit.lines = QStringList{text};
                return fit;
            }
            const int allowed = LinesFor(fm, height, maxLines, grow);
            if (allowed < 2) continue;
            QStringList lines;
            for (const QString& paragraph : text.split(QLatin1Char('\n')))
                lines << BreakLines(f, paragraph, width);
            if (lines.size() <= allowed && AllWithin(fm, lines, width)) {
                fit.lines = lines;
                return fit;
            }
        }
        if (minLines <= 2) break;
    }

    // Nothing fits: the smallest size, the lines the room holds, the last one (and any single
    // word too wide) cut with an ellipsis.
    fit.font = sizes.back();
    const QFontMetrics fm(fit.font);
    fit.lineHeight = fm.height();
    fit.cut = true;
    const int allowed = LinesFor(fm, height, maxLines, minLines);
    QStringList lines;
    if (allowed < 2) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << flat;
    } else {
        for (const QString& paragraph : text.split(QLatin1Char('\n')))
            lines << BreakLines(fit.font, paragraph, width);
    }
    if (lines.size() > allowed) {
        const QStringList rest = lines.mid(allowed - 1);
        lines = lines.mid(0, allowed - 1);
        lines << rest.join(QLatin1Char(' '));
    }
    for (QString& line : lines)
        line = fm.elidedText(line, Qt::ElideRight, std::max(0, width));
    fit.lines = lines;
    return fit;
}

}  // namespace

bool DrawFittedText(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment alignment, int maxLines, int minLines) {
    if (text.isEmpty()) return false;
    const FittedText fit =
        FitText(painter.font(), text, std::max(0, rect.width()), rect.height(), maxLines, minLines);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const int n = static_cast<int>(fit.lines.size());
    painter.save();
    painter.setFont(fit.font);
    if (n == 1 && !(alignment & (Qt::AlignTop | Qt::AlignBottom))) {
        painter.drawText(
            rect,
            static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip,
            fit.lines.front());
    } else {
        // More lines grow from the rectangle's middle, or from its top or bottom edge.
        const int blockHeight = n * fit.lineHeight;
        int y = rect.top() + (rect.height() - blockHeight) / 2;
        if (alignment & Qt::AlignTop) y = rect.top();
        if (alignment & Qt::AlignBottom) y = rect.top() + rect.height() - blockHeight;
        for (const QString& line : fit.lines) {
            painter.drawText(QRect(rect.left(), y, rect.width(), fit.lineHeight),
                             static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine |
                                 Qt::TextDontClip,
                             line);
            y += fit.lineHeight;
        }
    }
    painter.restore();
    // A text that runs out of the widget it is drawn on is clipped there: that is a cut too.
    bool clipped = false;
    const QPaintDevice* device = painter.device();
    if (!fit.cut && device && device->devType() == QInternal::Widget) {
        const int widest = fit.widest;
        int left = rect.left();
        if (horizontal & Qt::AlignRight) left = rect.left() + rect.width() - widest;
        if (horizontal & Qt::AlignHCenter) left = rect.left() + (rect.width() - widest) / 2;
        const QRect drawn(left, rect.top(), widest, rect.height());
        clipped = !static_cast<const QWidget*>(device)->rect().contains(drawn);
    }
    if (fit.cut || clipped) ReportTextCut(device, text, fit.Shown(), rect);
    return fit.cut || clipped;
}

void DrawSingleLine(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment horizontal) {
    DrawFittedText(painter, rect, text, horizontal, 1);
}

void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text,
                 Qt::Alignment horizontal) {
    DrawFittedText(painter, rect, text, horizontal, 16, 2);
}

TextCutObserver SetTextCutObserver(TextCutObserver observer) {
    return std::exchange(CutObserver(), std::move(observer));
}

void ReportTextCut(const QPaintDevice* device, const QString& full, const QString& shown,
                   const QRect& rect) {
    const TextCutObserver& observer = CutObserver();
    if (!observer) return;
    QRect inWindow = rect;
    if (device && device->devType() == QInternal::Widget) {
        const auto* widget = static_cast<const QWidget*>(device);
        inWindow.moveTopLeft(widget->mapTo(widget->window(), rect.topLeft()));
    }
    observer(full, shown, inWindow);
}

}  // namespace velmar
