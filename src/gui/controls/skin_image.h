#pragma once
// Skin images: every window is drawn from PNG files in the folder "skins" beside the
// executable. An image that cannot be loaded reads width 0 and counts as missing.
#include <QColor>
#include <QFont>
#include <QImage>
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
// Starts decoding these skin images on a worker thread, so that LoadSkinImage finds them ready.
// Images already cached are skipped.
void PreloadSkinImages(const QStringList& files);
// Forgets the images that have been handed out and that nothing outside the cache holds now, and
// the ones that could not be loaded. Preloaded images that were never asked for stay.
void ReleaseUnusedSkinImages();
// Forgets every image, waiting for preloads to end (for tests that change skin files in place,
// and at shut-down).
void ClearSkinImages();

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
