#pragma once
// Skin images: every window is drawn from PNG files in the folder "skins" beside the
// executable. An image that cannot be loaded reads width 0 and counts as missing.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>

namespace velmar {

using COLORREF = uint32_t;  // 0x00BBGGRR

// ExeFolder + "skins/" + file.
QString SkinPath(const QString& file);
// The image at SkinPath(file), as 32-bit premultiplied ARGB; a null image when missing.
QImage LoadSkinImage(const QString& file);

QColor ColorFromRef(COLORREF colour);

// The dialog font "MS Shell Dlg" at a Windows cell height in pixels (ascent plus descent) and
// weight (400 normal, 600 semibold), Swiss family.
QFont SkinFont(int cellHeight, int weight);
// Maps the Windows dialog font names onto fonts a Linux desktop has.
void InstallFontSubstitutions();

}  // namespace velmar
