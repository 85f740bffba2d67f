#pragma once
// Skin images: every window is drawn from PNG files in the folder "skins" beside the
// executable. An image that cannot be loaded reads width 0 and counts as missing.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace velmar {

using COLORREF = uint32_t;  // 0x00BBGGRR

// ExeFolder + "skins/" + file.
QString SkinPath(const QString& file);
// The image at SkinPath(file): 24-bit RGB when it has no transparent pixel, else 32-bit
// premultiplied ARGB; a null image when missing.
//
// Each skin image is decoded once and shared: what LoadSkinImage decodes stays in a cache keyed
// by the full path, so that the buttons cut from one image, and windows that show the same image,
// share a single copy. An entry lives until ReleaseUnusedSkinImages finds that nothing but the
// cache holds its image any more (a window calls it once it has built itself), or until
// ClearSkinImages. Use from the user-interface thread.
QImage LoadSkinImage(const QString& file);
// The same for an image given by its full path (a skin file a caller names).
QImage LoadSkinImageAt(const QString& path);
// Starts decoding these skin images on a worker thread, so that LoadSkinImage finds them ready.
// Images already cached are skipped.
void PreloadSkinImages(const QStringList& files);
// Forgets the images that have been handed out and that nothing outside the cache holds now, and
// the ones that could not be loaded. Preloaded images that were never asked for stay.
void ReleaseUnusedSkinImages();
// Forgets every image, waiting for preloads to end (for tests that change skin files in place,
// and at shut-down).
void ClearSkinImages();

// Screens of a higher pixel density: beside each image "name.png" the skins folder may hold
// "name@2x.png", the same picture painted at exactly twice the width and height. Everything that
// measures a skin image keeps to the image LoadSkinImage gives, at its own size; only drawing
// changes. While some screen has a pixel ratio above 1, LoadSkinImage and PreloadSkinImages also
// decode the image at twice the size, kept with it in the cache and let go with it; at a ratio of
// 1 none is decoded, and a window drawn on a denser screen later looks for it when it first
// draws. An image at twice the size that is missing, damaged or not exactly twice the size is
// passed over: the image is drawn as it is.
//
// DrawSkinImage draws the source rectangle of a skin image (as LoadSkinImage or LoadSkinImageAt
// gave it, or a part CutSkinImage made) into the target, both in the image's own pixels, like
// QPainter::drawImage. On a device with a pixel ratio above 1 it draws the same rectangle of the
// image at twice the size, if there is one; otherwise, and on a device of ratio 1, exactly what
// QPainter::drawImage draws.
void DrawSkinImage(QPainter& p, const QRectF& target, const QImage& skin, const QRectF& source);
void DrawSkinImage(QPainter& p, const QRectF& target, const QImage& skin);
// The source rectangle unscaled at the point, or the whole image.
void DrawSkinImage(QPainter& p, const QPointF& at, const QImage& skin, const QRectF& source);
void DrawSkinImage(QPainter& p, const QPointF& at, const QImage& skin);

// The part of a skin image at rect, for a button cut from a strip or a window's background. A
// part within the source shares the source's pixels (it keeps the source alive, and a change to
// either would copy first); a part that reaches outside it is a copy whose outside is
// transparent; one wholly outside is no image. DrawSkinImage draws the part from the source's
// image at twice the size on a denser screen; that cut is kept until ReleaseUnusedSkinImages
// finds the part unused.
QImage CutSkinImage(const QImage* source, const QRect& rect);

// The decoder seam: turns a file into an image, on any thread. Tests count decodes through it.
using SkinDecoder = QImage (*)(const QString& path);
// Reads a skin file in the formats LoadSkinImage gives; a null image when it cannot be read.
QImage DecodeSkinFile(const QString& path);
// Installs a decoder (nullptr restores DecodeSkinFile) and gives back the previous one.
SkinDecoder SetSkinDecoder(SkinDecoder decoder);

QColor ColorFromRef(COLORREF colour);

// The dialog font "MS Shell Dlg" at a Windows cell height in pixels (ascent plus descent) and
// weight (400 normal, 600 semibold), Swiss family. From the user-interface thread.
QFont SkinFont(int cellHeight, int weight);
// Maps the Windows dialog font names onto fonts a Linux desktop has.
void InstallFontSubstitutions();

}  // namespace velmar
