// skingen: paints the program's skin at build time. Every image a window loads is listed in the
// manifest (manifest.cpp) and painted by the art files in one dark theme with a single cyan
// accent; the images are written with the marker file and the program icon into the output
// folder:
//
//   skingen --out DIR/skins [--icon DIR/appico.ico] [--text text.xml | --title TITLE]
//           [--hicolor DIR --icon-name NAME]
//   skingen --list
//   skingen --sheet FILE.png
//
// Every image is written twice: at its own size and as "name@2x.png", painted at twice the width
// and height for screens of a higher pixel density. The marker file carries the window title
// (tc_title of the texts) at byte 192 in UTF-16LE; the program refuses a skin folder whose marker
// names another product. --list prints every image of the manifest with its size and paints
// nothing; --sheet paints a contact sheet of all of them for review (scripts/screenshots.sh writes
// one beside the window screenshots). --hicolor paints the same emblem as the program icon into an
// icon theme folder, DIR/SIZExSIZE/apps/NAME.png, at the sizes desktops look for, each drawn at its
// own size rather than scaled.
#include <png.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <vector>

#include "art.h"
#include "contact_sheet.h"
#include "manifest.h"
#include "text/text_table.h"

namespace {

using namespace velmar::skingen;

const char* const kUsage =
    "usage: skingen --out DIR [--icon FILE] [--text TEXT_XML | --title TITLE]\n"
    "               [--hicolor DIR --icon-name NAME]\n"
    "       skingen --list\n"
    "       skingen --sheet FILE.png\n";

// Writes rows of bytes as a PNG of the colour type, unfiltered: the skin's flat art compresses as
// well without the row filters, and an unfiltered file reads several times faster.
bool WritePng(const char* path, int width, int height, int colourType, png_bytepp rows) {
    FILE* const file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// A PNG of the image: RGB where every pixel is opaque (window backgrounds), else RGBA.
bool SavePng(const QImage& image, const QString& path) {
    const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    bool opaque = true;
    for (int y = 0; y < straight.height() && opaque; ++y) {
        const uchar* line = straight.constScanLine(y);
        for (int x = 0; x < straight.width() && opaque; ++x)
            opaque = line[4 * x + 3] == 255;
    }
    const QImage pixels = opaque ? straight.convertToFormat(QImage::Format_RGB888) : straight;
    std::vector<png_bytep> rows;
    for (int y = 0; y < pixels.height(); ++y)
        rows.push_back(const_cast<png_bytep>(pixels.constScanLine(y)));
    return WritePng(QFile::encodeName(path).constData(), pixels.width(), pixels.height(),
                    opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, rows.data());
}

bool Save(const QImage& image, const QString& path) {
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        if (SavePng(image, path)) return true;
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    QImageWriter writer(path);
    if (!writer.write(image)) {
        std::fprintf(stderr, "skingen: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

bool WriteMarker(const QString& path, const QString& title) {
    QByteArray data(520, '\0');
    const QByteArray head = QByteArrayLiteral("VELMAR SKIN 1\r\nDark theme, cyan accent.\r\n");
    std::copy(head.begin(), head.end(), data.begin());
    // The title at byte 192, UTF-16LE, zero-terminated; at most 163 characters fit.
    const QString t = title.left(163);
    for (int i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        data[192 + 2 * i] = static_cast<char>(c & 0xFF);
        data[193 + 2 * i] = static_cast<char>(c >> 8);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A file listed twice would be painted twice and the first art silently lost.
bool ManifestIsSound() {
    QSet<QString> seen;
    for (const SkinImage& row : SkinManifest()) {
        if (seen.contains(row.file.toLower())) {
            std::fprintf(stderr, "skingen: %s is listed twice in the manifest\n",
                         qPrintable(row.file));
            return false;
        }
        seen.insert(row.file.toLower());
    }
    return true;
}

// The program icon in an icon theme: the emblem at every size menus, docks and software
// centres ask for.
bool WriteThemeIcons(const QString& dir, const QString& name) {
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "skingen: cannot make the folder %s\n", qPrintable(folder));
            return false;
        }
        const QImage icon = PaintSkinImage({name, QSize(size, size), AppEmblem});
        ok = Save(icon, QStringLiteral("%1/%2.png").arg(folder, name)) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString out, icon, sheet, hicolor, iconName, title = QStringLiteral("Velmar");
    bool list = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--list") {
            list = true;
            continue;
        }
        const bool known = args[i] == "--out" || args[i] == "--icon" || args[i] == "--title" ||
                           args[i] == "--text" || args[i] == "--sheet" || args[i] == "--hicolor" ||
                           args[i] == "--icon-name";
        if (!known || i + 1 == args.size()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const QString& value = args[++i];
        if (args[i - 1] == "--out") {
            out = value;
        } else if (args[i - 1] == "--icon") {
            icon = value;
        } else if (args[i - 1] == "--title") {
            title = value;
        } else if (args[i - 1] == "--sheet") {
            sheet = value;
        } else if (args[i - 1] == "--hicolor") {
            hicolor = value;
        } else if (args[i - 1] == "--icon-name") {
            iconName = value;
        } else {
            velmar::LoadTextTable(value.toStdU16String());
            if (velmar::TextTable.tc_title.empty()) {
                std::fprintf(stderr, "skingen: no tc_title in %s\n", qPrintable(value));
                return 1;
            }
            title = QString::fromStdU16String(velmar::TextTable.tc_title);
        }
    }
    if (hicolor.isEmpty() != iconName.isEmpty()) {
        std::fputs("skingen: --hicolor and --icon-name go together\n", stderr);
        return 2;
    }
    if (!ManifestIsSound()) return 1;
    if (list) {
        for (const SkinImage& row : SkinManifest())
            std::printf("%s %dx%d\n", qPrintable(row.file), row.size.width(), row.size.height());
        return 0;
    }
    if (!sheet.isEmpty() && !Save(ContactSheet(), sheet)) return 1;
    if (out.isEmpty()) {
        if (!sheet.isEmpty()) return 0;
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "skingen: cannot make the folder %s\n", qPrintable(out));
        return 1;
    }

    const QDir dir(out);
    bool ok = true;
    // Each image also at twice the size, for screens of twice (or one and a half times) the pixel
    // density; the program takes it where it exists.
    for (const SkinImage& row : SkinManifest()) {
        ok = Save(PaintSkinImage(row), dir.filePath(row.file)) && ok;
        ok = Save(PaintSkinImage(row, 2), dir.filePath(DoubleSizeFile(row.file))) && ok;
    }
    ok = WriteMarker(dir.filePath("mak.skn"), title) && ok;
    if (!icon.isEmpty()) {
        // The program icon: the emblem of mainico.png at 48 x 48.
        const QImage emblem = PaintSkinImage({"mainico.png", QSize(64, 64), AppEmblem});
        ok = Save(emblem.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation), icon) && ok;
    }
    if (!hicolor.isEmpty()) ok = WriteThemeIcons(hicolor, iconName) && ok;
    return ok ? 0 : 1;
}
