#pragma once
// The manifest: every image of the skin with its file name, its size and the art that paints
// it. A window or page that needs new images adds its rows here and its art to one of the art
// files; the generator paints exactly what the manifest lists.
#include <QPainter>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

namespace velmar::skingen {

struct SkinImage {
    QString file;  // ".bmp" files are written without alpha, everything else as PNG with alpha
    QSize size;
    std::function<void(QPainter&, QSize)> paint;
};

const std::vector<SkinImage>& SkinManifest();

// The image of one row: a fresh image of its size (transparent, or black for a bitmap) with the
// row's art painted on it. At scale 2 the image has twice the width and height and the art is
// painted at that resolution, in the row's own coordinates: shapes and texts come out sharp on a
// screen of twice the pixel density rather than as an enlarged copy.
QImage PaintSkinImage(const SkinImage& image, int scale = 1);

// The file a row's image at scale 2 goes to: "name@2x.png" beside "name.png".
QString DoubleSizeFile(const QString& file);

}  // namespace velmar::skingen
