#include "gui/controls/skin_image.h"

#include <png.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_read.h"
#include "platform/paths.h"

namespace velmar {

QString SkinPath(const QString& file) {
    return QString::fromStdU16String(platform::ExeFolder()) + QStringLiteral("skins/") + file;
}

namespace {

// The bytes of a PNG in memory, as libpng reads them.
struct PngSource {
    const png_byte* data;
    size_t size;
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// No skin image is anywhere near this large; a file that says it is, is not one.
constexpr png_uint_32 kLargestSide = 16384;

// Reads a PNG into *out: an 8-bit RGB one as it is (RGB888), any other as RGBA8888. rows holds
// the row pointers. Nothing of C++ lives in this frame, for libpng's errors leave it by longjmp.
// The checksum over the inflated pixels is not checked: each chunk's CRC is, and the files are
// ours.
bool ReadPng(PngSource* source, QImage* out, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, ReadPngBytes);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(png, kLargestSide, kLargestSide);
    png_read_info(png, info);
    const bool plainRgb = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
                          png_get_bit_depth(png, info) == 8 &&
                          !png_get_valid(png, info, PNG_INFO_tRNS);
    if (!plainRgb) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    *out = QImage(width, height, plainRgb ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    if (out->isNull() || png_get_rowbytes(png, info) > size_t(out->bytesPerLine())) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows->resize(size_t(height));
    for (int y = 0; y < height; ++y)
        (*rows)[size_t(y)] = out->scanLine(y);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The image of a PNG file's bytes through libpng, or a null image.
QImage DecodePng(const QByteArray& bytes) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (!bytes.startsWith(QByteArrayView(kSignature, 8))) return {};
    PngSource source{reinterpret_cast<const png_byte*>(bytes.constData()), size_t(bytes.size()), 0};
    QImage image;
    std::vector<png_bytep> rows;
    if (!ReadPng(&source, &image, &rows)) return {};
    return image;
}

// Qt's readers, by the file's suffix first.
QImage DecodeWithQt(const QByteArray& bytes, const QString& path) {
    auto decode = [&bytes](const QByteArray& format) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(format.isEmpty());
        return reader.read();
    };
    // Naming the format by the file's suffix lets Qt take its own PNG reader at once instead of
    // first offering the file to every image plugin; a file whose content is of another format
    // than its name says is still read.
    QImage image = decode(QFileInfo(path).suffix().toLatin1().toLower());
    if (image.isNull()) image = decode({});
    return image;
}

}  // namespace

QImage DecodeSkinFile(const QString& path) {
    // The bytes come through the file opener and are decoded from memory: a FIFO, device or
    // folder in place of a skin file fails at once instead of blocking a decode.
    const platform::FileRead file =
        platform::ReadFileHead(QFile::encodeName(path).toStdString(), SIZE_MAX);
    if (!file.ok()) return {};
    const QByteArray bytes =
        QByteArray::fromRawData(file.bytes.data(), qsizetype(file.bytes.size()));
    // PNGs, which every skin image is, straight into the format kept; anything else (or a PNG
    // libpng refuses) through Qt's readers.
    QImage image = DecodePng(bytes);
    if (image.format() == QImage::Format_RGB888) return image;
    if (image.isNull()) image = DecodeWithQt(bytes, path);
    if (image.isNull()) return {};
    // An image without a single transparent pixel draws the same without its alpha channel, in a
    // quarter less memory; window backgrounds, the largest images the program holds, are such.
    if (image.format() != QImage::Format_RGBA8888)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    const int alphaAt =
        image.format() == QImage::Format_RGBA8888 || Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;
    uchar all = 0xFF;
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height && all == 0xFF; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < width; ++x)
            all &= line[4 * x + alphaAt];
    }
    return std::move(image).convertToFormat(all == 0xFF ? QImage::Format_RGB888
                                                        : QImage::Format_ARGB32_Premultiplied);
}

namespace {
struct CachedImage {
    std::shared_future<QImage> image;
    bool handedOut = false;
    // The image at twice the size, once looked for (a null image when there is no usable one).
    std::shared_future<QImage> twice;
};

// A part cut from a skin file's image, held so as to tell when nothing else holds it.
struct CutPart {
    QImage part;
    QString path;  // the file it was cut from, and that file's image's size
    QSize sourceSize;
    QRect rect;
    std::optional<QImage> twice;  // its cut from the image at twice the size, once looked for
};

struct SkinCache {
    std::atomic<SkinDecoder> decoder{DecodeSkinFile};
    QHash<QString, CachedImage> images;
    QHash<qint64, QString> pathOfKey;  // the cache key of each image handed out: its file
    QHash<qint64, CutPart> parts;      // by the cache key of the part
    std::vector<std::future<void>> workers;
};

SkinCache& Cache() {
    static SkinCache cache;
    return cache;
}

std::shared_future<QImage> Ready(QImage image) {
    std::promise<QImage> promise;
    promise.set_value(std::move(image));
    return promise.get_future().share();
}

bool IsReady(const std::shared_future<QImage>& image) {
    return image.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// "name@2x.png" beside "name.png".
QString DoubleSizePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot <= slash ? path + QLatin1String("@2x")
                        : path.left(dot) + QLatin1String("@2x") + path.mid(dot);
}

// The image of the file at twice the size of its image one, or a null image when there is none
// of exactly that size.
QImage DecodeDoubleSize(SkinDecoder decoder, const QString& path, QSize one) {
    if (one.isEmpty()) return {};
    QImage twice = decoder(DoubleSizePath(path));
    return twice.size() == one * 2 ? twice : QImage();
}

// Whether any screen draws more than one pixel per unit.
bool DenseScreens() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [](const QScreen* screen) { return screen->devicePixelRatio() > 1; });
}

// The part of an image at rect, as CutSkinImage cuts it.
QImage Cut(const QImage& source, const QRect& rect) {
    if (source.isNull() || !source.rect().intersects(rect)) return {};
    if (rect == source.rect()) return source;
    if (!source.rect().contains(rect) || source.depth() % 8 != 0) {
        QImage part(rect.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        QPainter(&part).drawImage(QPoint(0, 0), source, rect);
        return part;
    }
    auto* kept = new QImage(source);
    const uchar* first = kept->constBits() + qsizetype(rect.y()) * kept->bytesPerLine() +
                         qsizetype(rect.x()) * (kept->depth() / 8);
    return QImage(
        first, rect.width(), rect.height(), kept->bytesPerLine(), kept->format(),
        [](void* image) { delete static_cast<QImage*>(image); }, kept);
}

QImage Doubled(const QImage& twice, const QRect& rect) {
    return twice.isNull() ? QImage() : Cut(twice, QRect(rect.topLeft() * 2, rect.size() * 2));
}

// The image at twice the size of a cached file's image, looked for now if it has not been.
QImage DoubleSizeOfFile(CachedImage& entry, const QString& path) {
    if (!entry.twice.valid()) {
        const QImage& one = entry.image.get();
        entry.twice = Ready(DecodeDoubleSize(Cache().decoder.load(), path, one.size()));
    }
    return entry.twice.get();
}

// The image at twice the size of what LoadSkinImage or CutSkinImage gave, or a null image.
QImage DoubleSizeOf(const QImage& skin) {
    SkinCache& cache = Cache();
    const qint64 key = skin.cacheKey();
    if (auto part = cache.parts.find(key); part != cache.parts.end()) {
        if (!part->twice) {
            // Cut from the file's image at twice the size, read again if the cache has let go of
            // the file (the part has outlived its source's other users).
            auto source = cache.images.find(part->path);
            const QImage twice =
                source != cache.images.end() && IsReady(source->image) &&
                        source->image.get().size() == part->sourceSize
                    ? DoubleSizeOfFile(*source, part->path)
                    : DecodeDoubleSize(cache.decoder.load(), part->path, part->sourceSize);
            // A copy, so that the part does not keep the whole image at twice the size alive.
            part->twice = Doubled(twice, part->rect).copy();
        }
        return *part->twice;
    }
    const auto path = cache.pathOfKey.constFind(key);
    if (path == cache.pathOfKey.constEnd()) return {};
    auto entry = cache.images.find(*path);
    if (entry == cache.images.end() || !IsReady(entry->image) ||
        entry->image.get().cacheKey() != key)
        return {};
    return DoubleSizeOfFile(*entry, *path);
}

// Draws the source rectangle from the image at twice the size, when the device is denser and
// there is one.
bool DrawDoubleSize(QPainter& p, const QRectF& target, const QImage& skin, const QRectF& source) {
    if (skin.isNull() || !p.device() || p.device()->devicePixelRatio() <= 1) return false;
    const QImage twice = DoubleSizeOf(skin);
    if (twice.isNull()) return false;
    // At a ratio of 1.5 the image at twice the size is drawn smaller: filtered, not sampled.
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, twice, QRectF(source.topLeft() * 2, source.size() * 2));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return true;
}
}  // namespace

SkinDecoder SetSkinDecoder(SkinDecoder decoder) {
    return Cache().decoder.exchange(decoder ? decoder : DecodeSkinFile);
}

QImage LoadSkinImage(const QString& file) {
    return LoadSkinImageAt(SkinPath(file));
}

QImage LoadSkinImageAt(const QString& path) {
    SkinCache& cache = Cache();
    auto it = cache.images.find(path);
    if (it == cache.images.end())
        it = cache.images.insert(path, {Ready(cache.decoder.load()(path)), false, {}});
    it->handedOut = true;
    const QImage& image = it->image.get();  // waits for a preload under way
    if (!image.isNull()) {
        cache.pathOfKey.insert(image.cacheKey(), path);
        if (!it->twice.valid() && DenseScreens()) DoubleSizeOfFile(*it, path);
    }
    return image;
}

void PreloadSkinImages(const QStringList& files) {
    SkinCache& cache = Cache();
    struct Job {
        QString path;
        std::promise<QImage> image, twice;
    };
    auto jobs = std::make_shared<std::vector<Job>>();
    const bool dense = DenseScreens();
    for (const QString& file : files) {
        const QString path = SkinPath(file);
        if (cache.images.contains(path)) continue;
        Job& job = jobs->emplace_back(Job{path, {}, {}});
        cache.images.insert(
            path, {job.image.get_future().share(), false,
                   dense ? job.twice.get_future().share() : std::shared_future<QImage>()});
    }
    if (jobs->empty()) return;
    auto decodeAll = [jobs, dense, decoder = cache.decoder.load()] {
        for (Job& job : *jobs) {
            const QImage image = decoder(job.path);
            job.image.set_value(image);
            if (dense) job.twice.set_value(DecodeDoubleSize(decoder, job.path, image.size()));
        }
    };
    try {
        cache.workers.push_back(std::async(std::launch::async, decodeAll));
    } catch (const std::system_error&) {
        decodeAll();  // no thread to be had: decode here and now
    }
}

void ReleaseUnusedSkinImages() {
    SkinCache& cache = Cache();
    // Parts first: a part within its source holds the source's image.
    for (auto part = cache.parts.begin(); part != cache.parts.end();)
        part = part->part.isDetached() ? cache.parts.erase(part) : std::next(part);
    for (auto it = cache.images.begin(); it != cache.images.end();) {
        const bool unused = it->handedOut && IsReady(it->image) &&
                            (it->image.get().isNull() || it->image.get().isDetached());
        if (unused && !it->image.get().isNull()) cache.pathOfKey.remove(it->image.get().cacheKey());
        it = unused ? cache.images.erase(it) : std::next(it);
    }
    std::erase_if(cache.workers, [](const std::future<void>& worker) {
        return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

void ClearSkinImages() {
    SkinCache& cache = Cache();
    cache.workers.clear();  // each waits for its worker
    cache.parts.clear();
    cache.pathOfKey.clear();
    cache.images.clear();
}

QImage CutSkinImage(const QImage* source, const QRect& rect) {
    if (!source) return {};
    QImage part = Cut(*source, rect);
    SkinCache& cache = Cache();
    const auto path = cache.pathOfKey.constFind(source->cacheKey());
    if (part.isNull() || part.cacheKey() == source->cacheKey() ||
        path == cache.pathOfKey.constEnd())
        return part;
    CutPart cut{part, *path, source->size(), rect, std::nullopt};
    // Cut at twice the size now if the file's image at twice the size is at hand.
    auto entry = cache.images.find(*path);
    if (entry != cache.images.end() && entry->twice.valid())
        cut.twice = Doubled(entry->twice.get(), rect);
    cache.parts.insert(part.cacheKey(), std::move(cut));
    return part;
}

void DrawSkinImage(QPainter& p, const QRectF& target, const QImage& skin, const QRectF& source) {
    if (!DrawDoubleSize(p, target, skin, source)) p.drawImage(target, skin, source);
}

void DrawSkinImage(QPainter& p, const QRectF& target, const QImage& skin) {
    if (!DrawDoubleSize(p, target, skin, QRectF(skin.rect()))) p.drawImage(target, skin);
}

void DrawSkinImage(QPainter& p, const QPointF& at, const QImage& skin, const QRectF& source) {
    if (!DrawDoubleSize(p, QRectF(at, source.size()), skin, source)) p.drawImage(at, skin, source);
}

void DrawSkinImage(QPainter& p, const QPointF& at, const QImage& skin) {
    if (!DrawDoubleSize(p, QRectF(at, QSizeF(skin.size())), skin, QRectF(skin.rect())))
        p.drawImage(at, skin);
}

QColor ColorFromRef(COLORREF colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QFont SkinFont(int cellHeight, int weight) {
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(weight));
    // A Windows font height is the cell (ascent + descent); Qt sizes the em. Pick the largest
    // pixel size whose line height still fits the cell. Every button asks for the same few
    // fonts, and the fonts on offer do not change while the program runs: each answer is found
    // once (each size tried loads the font at that size).
    static std::map<std::pair<int, int>, int> chosen;  // 0: no size tried
    const auto [known, isNew] = chosen.try_emplace({cellHeight, weight}, 0);
    if (isNew) {
        for (int pixels = cellHeight; pixels > 6; --pixels) {
            known->second = pixels;
            font.setPixelSize(pixels);
            if (QFontMetrics(font).height() <= cellHeight) break;
        }
    }
    if (known->second > 0) font.setPixelSize(known->second);
    return font;
}

void InstallFontSubstitutions() {
    const QStringList sans = {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")};
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), sans);
}

}  // namespace velmar
