#include "gui/controls/skin_image.h"

#include <QFontMetrics>

#include "platform/paths.h"

namespace velmar {

QString SkinPath(const QString& file) {
    return QString::fromStdU16String(platform::ExeFolder()) + QStringLiteral("skins/") + file;
}

QImage LoadSkinImage(const QString& file) {
    QImage image(SkinPath(file));
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QColor ColorFromRef(COLORREF colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QFont SkinFont(int cellHeight, int weight) {
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(weight));
    // A Windows font height is the cell (ascent + descent); Qt sizes the em. Pick the largest
    // pixel size whose line height still fits the cell.
    int pixels = cellHeight;
    while (pixels > 6) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight) break;
        --pixels;
    }
    return font;
}

void InstallFontSubstitutions() {
    const QStringList sans = {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")};
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), sans);
}

}  // namespace velmar
