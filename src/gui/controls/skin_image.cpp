#include "gui/controls/skin_image.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_read.h"
#include "platform/paths.h"

namespace velmar {

QString SkinPath(const QString& file) {
    return QString::fromStdU16String(platform::ExeFolder()) + QStringLiteral("skins/") + file;
}

QImage DecodeSkinFile(const QString& path) {
    // The bytes come through the file opener and are decoded from memory: a FIFO, device or
    // folder in place of a skin file fails at once instead of blocking a decode.
    const platform::FileRead file =
        platform::ReadFileHead(QFile::encodeName(path).toStdString(), SIZE_MAX);
    if (!file.ok()) return {};
    const QByteArray bytes =
        QByteArray::fromRawData(file.bytes.data(), qsizetype(file.bytes.size()));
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
    if (image.isNull()) return {};
    // An image without a single transparent pixel draws the same without its alpha channel, in a
    // quarter less memory; window backgrounds, the largest images the program holds, are such.
    image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    QRgb all = ~QRgb(0);
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height && qAlpha(all) == 255; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            all &= line[x];
    }
    const bool opaque = qAlpha(all) == 255;
    return std::move(image).convertToFormat(opaque ? QImage::Format_RGB888
                                                   : QImage::Format_ARGB32_Premultiplied);
}

namespace {
struct CachedImage {
    std::shared_future<QImage> image;
    bool handedOut = false;
};

struct SkinCache {
    std::atomic<SkinDecoder> decoder{DecodeSkinFile};
    QHash<QString, CachedImage> images;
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
}  // namespace

SkinDecoder SetSkinDecoder(SkinDecoder decoder) {
    return Cache().decoder.exchange(decoder ? decoder : DecodeSkinFile);
}

QImage LoadSkinImage(const QString& file) {
    SkinCache& cache = Cache();
    const QString path = SkinPath(file);
    auto it = cache.images.find(path);
    if (it == cache.images.end())
        it = cache.images.insert(path, {Ready(cache.decoder.load()(path)), false});
    it->handedOut = true;
    return it->image.get();  // waits for a preload under way
}

void PreloadSkinImages(const QStringList& files) {
    SkinCache& cache = Cache();
    using Job = std::pair<QString, std::promise<QImage>>;
    auto jobs = std::make_shared<std::vector<Job>>();
    for (const QString& file : files) {
        const QString path = SkinPath(file);
        if (cache.images.contains(path)) continue;
        jobs->emplace_back(path, std::promise<QImage>());
        cache.images.insert(path, {jobs->back().second.get_future().share(), false});
    }
    if (jobs->empty()) return;
    auto decodeAll = [jobs, decoder = cache.decoder.load()] {
        for (auto& [path, promise] : *jobs)
            promise.set_value(decoder(path));
    };
    try {
        cache.workers.push_back(std::async(std::launch::async, decodeAll));
    } catch (const std::system_error&) {
        decodeAll();  // no thread to be had: decode here and now
    }
}

void ReleaseUnusedSkinImages() {
    SkinCache& cache = Cache();
    for (auto it = cache.images.begin(); it != cache.images.end();) {
        const bool unused = it->handedOut && IsReady(it->image) &&
                            (it->image.get().isNull() || it->image.get().isDetached());
        it = unused ? cache.images.erase(it) : std::next(it);
    }
    std::erase_if(cache.workers, [](const std::future<void>& worker) {
        return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

void ClearSkinImages() {
    SkinCache& cache = Cache();
    cache.workers.clear();  // each waits for its worker
    cache.images.clear();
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
