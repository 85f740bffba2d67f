#pragma once
// The paint kit: the shapes every piece of skin art is built from, so that windows, pages and
// controls share one hand. Art functions paint into a painter set up for a fresh image of the
// size the manifest gives; colours come from the skin palette.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "gui/controls/skin_emblem.h"
#include "gui/controls/skin_palette.h"

namespace velmar::skingen {

using namespace velmar::skin;

// The three images of a button: normal ("_nr"), under the pointer ("_ov"), pressed or checked
// ("_dn").
enum class State { Normal, Hover, Down };

QColor Alpha(QColor c, int alpha);

// Antialiased shapes, texts and scaled images.
void Prepare(QPainter& p);

// The skin's font at a pixel size and weight, with optional letter spacing in pixels.
QFont Font(int pixels, int weight, qreal spacing = 0);

// A rounded panel with a hairline border and a faint top highlight.
void Panel(QPainter& p, const QRectF& r, qreal radius, QColor fill = kPanel, QColor border = kLine);

// The face of a push button, a key row, a profile slot: what it looks like in each state.
// Plain buttons light their border under the pointer and sink when pressed; the primary
// command is tinted with the accent at rest; a toggle's down image is its selected state.
enum class Role { Plain, Primary, Toggle };
void ButtonFace(QPainter& p, const QRectF& r, qreal radius, State state, Role role = Role::Plain);

// A soft glow filling the ellipse in r, strongest (alpha) in the middle, nothing at its edge.
void Glow(QPainter& p, const QRectF& r, QColor c, int alpha);

// A line filling r that fades out towards both ends of its longer side.
void FadingRule(QPainter& p, const QRectF& r, QColor c, int alpha);

// An open chevron centred on c: size is half its width.
enum class Pointing { Down, Up, Right };
void Chevron(QPainter& p, QPointF c, qreal size, QColor colour, Pointing to = Pointing::Down);

// The floor of a top-level window: a vertical gradient with a fine diagonal texture.
void WindowFloor(QPainter& p, const QRect& r);

// A title bar across the top of a window, height pixels tall, with its separator below.
void TitleBar(QPainter& p, int width, int height);

// The window's hairline border with the accent glint along its top edge.
void Frame(QPainter& p, const QRect& r);

// A panel of a page that groups controls, with an accent tick in its top left corner. Pages
// draw the titles of their panels themselves, in the user's language.
void SectionPanel(QPainter& p, const QRectF& r);

// The inside of a panel whose 1-pixel frame the page draws itself, from the frame's corners
// (inclusive): the fill fades in from the top so that the title the page sets into the frame's
// top edge stands on the page's floor.
void FramedSection(QPainter& p, const QRect& frame);

// Evenly spread stop positions: count stops from first to last, rounded to whole pixels.
QList<qreal> EvenStops(int count, qreal first, qreal last);
// Stops a fixed step apart: first, first + step, ...
QList<qreal> SteppedStops(int count, qreal first, qreal step);

}  // namespace velmar::skingen
