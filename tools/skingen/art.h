#pragma once
// The art of the skin, one function per kind of image. Each paints a whole image of the given
// size into a painter prepared by the generator (a transparent image, or an opaque black one for
// bitmaps); the manifest names the file and the size each one is painted at.
#include <QList>
#include <QPainter>
#include <QSize>

#include "paint_kit.h"

namespace velmar::skingen {

// Windows and dialogs (art_windows.cpp).
void MainBackground(QPainter& p, QSize size);
void AppEmblem(QPainter& p, QSize size);
enum class WindowGlyph { Minimise, Close };
void WindowButton(QPainter& p, QSize size, WindowGlyph glyph, State state);
void CommandStrip(QPainter& p, QSize size, State state);
void ProfileButton(QPainter& p, QSize size, State state);
void MessageBackground(QPainter& p, QSize size);
void MessageIcon(QPainter& p, QSize size);
void PushButton(QPainter& p, QSize size, State state);
void ProgressBackground(QPainter& p, QSize size, bool filled);
void MenuItem(QPainter& p, QSize size, bool submenu, State state);

// Pages (art_pages.cpp).
void ButtonPage(QPainter& p, QSize size);
void AdvancedPage(QPainter& p, QSize size);
void MacroPage(QPainter& p, QSize size);
void SupportPage(QPainter& p, QSize size);
void FireKeyLogo(QPainter& p, QSize size);

// Controls (art_controls.cpp).
void CheckBox(QPainter& p, QSize size, State state);
void RadioButton(QPainter& p, QSize size, State state);
void ComboButton(QPainter& p, QSize size, State state);
void KeyButton(QPainter& p, QSize size, State state);
enum class ThumbShape { Knob, PointDown, PointUp };
void SliderThumb(QPainter& p, QSize size, QColor colour, ThumbShape shape);
// A slider bar with a dot at each stop (x in bar pixels).
void SliderBar(QPainter& p, QSize size, const QList<qreal>& stops);
enum class EventKind { KeyUp, KeyDown, Delay };
void EventIcon(QPainter& p, QSize size, EventKind kind, bool selected);
void NumberBadge(QPainter& p, QSize size, int n);
void PlusMark(QPainter& p, QSize size);

}  // namespace velmar::skingen
