#include "contact_sheet.h"

#include <QFontMetrics>
#include <vector>

#include "manifest.h"
#include "paint_kit.h"

namespace velmar::skingen {

namespace {

constexpr int kWidth = 1900, kMargin = 16, kGap = 20, kLabel = 16;
constexpr int kZoomBelow = 48;  // images up to this size are shown at twice their size too

struct Cell {
    QString name;
    QImage image;
    QImage twice;  // the image painted at twice its size, for the small ones
    QSize size;    // on the sheet, without the label
};

}  // namespace

QImage ContactSheet() {
    std::vector<Cell> cells;
    for (const SkinImage& row : SkinManifest()) {
        const QImage image = PaintSkinImage(row);
        const bool zoom = std::max(image.width(), image.height()) <= kZoomBelow;
        const QSize size =
            zoom ? QSize(image.width() * 3 + kGap / 2, image.height() * 2) : image.size();
        cells.push_back({row.file, image, zoom ? PaintSkinImage(row, 2) : QImage(), size});
    }
    // Lay the cells out in rows, then paint them.
    std::vector<QPoint> at;
    int x = kMargin, y = kMargin, rowHeight = 0;
    const QFont font = Font(11, 500);
    const QFontMetrics fm(font);
    for (const Cell& c : cells) {
        const int w = std::max(c.size.width(), fm.horizontalAdvance(c.name));
        if (x > kMargin && x + w > kWidth - kMargin) {
            x = kMargin;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        at.push_back(QPoint(x, y));
        x += w + kGap;
        rowHeight = std::max(rowHeight, kLabel + c.size.height());
    }
    QImage sheet(kWidth, y + rowHeight + kMargin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(kFloor);
    QPainter p(&sheet);
    p.setFont(font);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        p.setPen(kTextDim);
        p.drawText(at[i] + QPoint(0, fm.ascent()), c.name);
        const QPoint top = at[i] + QPoint(0, kLabel);
        p.drawImage(top, c.image);
        if (!c.twice.isNull()) p.drawImage(top + QPoint(c.image.width() + kGap / 2, 0), c.twice);
    }
    return sheet;
}

}  // namespace velmar::skingen
