#pragma once
// Rectangles as the window layouts give them, and the text drawing every skinned window shares:
// texts are drawn transparently over the window's images and fitted into their rectangles. A text
// that does not fit on one line at the skin's font breaks onto more lines where the rectangle
// (or the control) has room for them, then takes a slightly smaller font; only when even that
// fails is it cut with an ellipsis, and the cut is reported to whoever watches for it.
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmar {

// A rectangle by its edges: right and bottom are the first pixels outside it.
struct EdgeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
};

// The smallest font a text is shrunk to, in hundredths of the skin font's size (to the nearest
// pixel).
inline constexpr int kSmallestFontPercent = 85;

// How a text fits a room: the font and lines to draw it with, and whether it had to be cut.
struct FittedText {
    QFont font;
    QStringList lines;
    int lineHeight = 0;  // distance from one line's top to the next
    bool cut = false;
    int widest = 0;  // the width of the widest line
    QString Shown() const { return lines.join(QLatin1Char('\n')); }
};

// Fits text into width x height: one line at font; else broken at word boundaries onto as many
// lines as the height holds, up to maxLines (minLines lines are allowed whatever the height: the
// control grows into them); else the same at smaller sizes down to kSmallestFontPercent of
// font's; else at that size with the last line cut by an ellipsis. Fitting the same text into the
// same room again gives the answer found the first time, without measuring again: windows paint
// the same few texts over and over.
FittedText FitText(const QFont& font, const QString& text, int width, int height, int maxLines = 1,
                   int minLines = 1);

// Draws text fitted into rect (FitText with the painter's font), each line aligned by alignment's
// horizontal part (left, right or centre); the block is vertically centred, or starts at the top
// or ends at the bottom of rect with Qt::AlignTop or Qt::AlignBottom. Never clipped to the
// rectangle. Gives whether the text had to be cut; a cut is reported to the cut observer.
bool DrawFittedText(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment alignment = Qt::AlignLeft, int maxLines = 1, int minLines = 1);

// One line in rect, vertically centred, aligned by horizontal; shrunk to fit, cut with an
// ellipsis only as the last resort.
void DrawSingleLine(QPainter& painter, const QRect& rect, const QString& text,
                    Qt::Alignment horizontal = Qt::AlignLeft);

// Lines broken at word boundaries to the rectangle's width, as many as its height holds (at
// least two), the block vertically centred.
void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text,
                 Qt::Alignment horizontal = Qt::AlignLeft);

// Called with the full text, the text drawn instead and the rectangle (in the coordinates of the
// window the text is drawn in) whenever a text had to be cut. Layout checks watch it; nothing
// watches by default. Gives the observer it replaces.
using TextCutObserver =
    std::function<void(const QString& full, const QString& shown, const QRect& rect)>;
TextCutObserver SetTextCutObserver(TextCutObserver observer);
// Tells the observer of a cut text drawn on device at rect.
void ReportTextCut(const QPaintDevice* device, const QString& full, const QString& shown,
                   const QRect& rect);

}  // namespace velmar
