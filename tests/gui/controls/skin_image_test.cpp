// Skin images: decoding by the file's format, the cache that decodes each image once, and the
// dialog font sized to a Windows cell height.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "gui/controls/png_btn.h"
#include "gui/controls/skin_image.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "gui/windows/progress_dialog.h"
#include "platform/paths.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar {
namespace {

QString Path(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

QImage Filled(QColor colour) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(DecodeSkinFile, ReadsByContentWhateverTheSuffixAndFailsCleanly) {
    test::TempDir dir;
    Filled(QColor(10, 20, 30)).save(Path(dir.path() / "a.png"), "PNG");
    Filled(Qt::transparent).save(Path(dir.path() / "clear.png"), "PNG");
    Filled(Qt::red).save(Path(dir.path() / "png-named.bmp"), "PNG");
    Filled(Qt::blue).save(Path(dir.path() / "bmp-named.png"), "BMP");
    dir.Write("garbage.png", "not an image at all");
    Filled(QColor(10, 20, 30, 128)).save(Path(dir.path() / "half.png"), "PNG");
    // The other kinds of PNG: a palette, grey, 16 bits per channel.
    QImage palette(4, 3, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(10, 20, 30)});
    palette.fill(0);
    palette.save(Path(dir.path() / "palette.png"), "PNG");
    Filled(QColor(40, 40, 40))
        .convertToFormat(QImage::Format_Grayscale8)
        .save(Path(dir.path() / "grey.png"), "PNG");
    Filled(QColor(10, 20, 30, 128))
        .convertToFormat(QImage::Format_RGBA64)
        .save(Path(dir.path() / "deep.png"), "PNG");
    {  // A PNG cut short in its pixel data.
        std::ifstream whole(dir.path() / "a.png", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
        dir.Write("cut.png", bytes.substr(0, bytes.size() - 20));
    }
    struct Case {
        const char* file;
        QColor colour;  // invalid: the decode fails
        QImage::Format format;
    };
    // Opaque images lose their alpha channel; others keep it, premultiplied.
    const auto rgb = QImage::Format_RGB888, argb = QImage::Format_ARGB32_Premultiplied;
    const Case cases[] = {
        {"a.png", QColor(10, 20, 30), rgb},
        {"clear.png", QColor(Qt::transparent), argb},
        {"half.png", QColor(5, 10, 15, 128), argb},
        {"palette.png", QColor(10, 20, 30), rgb},
        {"grey.png", QColor(40, 40, 40), rgb},
        {"deep.png", QColor(5, 10, 15, 128), argb},
        {"cut.png", QColor(), argb},
        {"png-named.bmp", Qt::red, rgb},
        {"bmp-named.png", Qt::blue, rgb},
        {"garbage.png", QColor(), argb},
        {"missing.png", QColor(), argb},
    };
    for (const Case& c : cases) {
        const QImage image = DecodeSkinFile(Path(dir.path() / c.file));
        if (!c.colour.isValid()) {
            EXPECT_TRUE(image.isNull()) << c.file;
            continue;
        }
        ASSERT_FALSE(image.isNull()) << c.file;
        EXPECT_EQ(image.format(), c.format) << c.file;
        EXPECT_EQ(image.size(), QSize(4, 3)) << c.file;
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), c.colour.alpha()) << c.file;
        if (c.colour.alpha() == 255) {
            EXPECT_EQ(image.pixelColor(1, 1), c.colour) << c.file;
        }
    }
}

// Whatever else stands where a skin file should be gives no image, at once: a FIFO with no
// writer must not block the decode (or the worker that preloads the window's images).
TEST(DecodeSkinFile, OddFilesGiveNoImageWithoutWaiting) {
    for (const test::OddFile& odd : test::OddFiles()) {
        test::TempDir dir;
        const std::filesystem::path at = dir.path() / "odd.png";
        odd.make(at);
        auto decoded = std::async(std::launch::async, [&] { return DecodeSkinFile(Path(at)); });
        if (decoded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << odd.kind << ": the decode is blocked";
            // Writers that come and go end each blocked open with an empty file.
            while (decoded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                const int fd = open(at.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
        }
        EXPECT_TRUE(decoded.get().isNull()) << odd.kind;
    }
}

TEST(SkinFont, LargestSizeWhoseLineFitsTheCellForEachHeightAndWeight) {
    // Asked twice, in an order that would expose answers kept under the wrong height or weight.
    for (int round = 0; round < 2; ++round) {
        for (int weight : {600, 400}) {
            int previous = 0;
            for (int cell = 12; cell <= 20; ++cell) {
                const QFont font = SkinFont(cell, weight);
                EXPECT_EQ(font.weight(), weight) << cell;
                EXPECT_LE(QFontMetrics(font).height(), cell) << cell << " " << weight;
                QFont larger = font;
                larger.setPixelSize(font.pixelSize() + 1);
                EXPECT_GT(QFontMetrics(larger).height(), cell) << cell << " " << weight;
                EXPECT_GE(font.pixelSize(), previous) << cell;
                previous = font.pixelSize();
            }
        }
    }
}

// Counts decodes by file name and notes the threads they ran on.
struct DecodeLog {
    std::mutex mutex;
    std::map<QString, int> decodes;
    std::set<std::thread::id> threads;
};
DecodeLog g_log;

QImage CountingDecoder(const QString& path) {
    {
        std::lock_guard lock(g_log.mutex);
        ++g_log.decodes[QFileInfo(path).fileName()];
        g_log.threads.insert(std::this_thread::get_id());
    }
    return DecodeSkinFile(path);
}

class SkinCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearSkinImages();
        previous_ = SetSkinDecoder(CountingDecoder);
        std::lock_guard lock(g_log.mutex);
        g_log.decodes.clear();
        g_log.threads.clear();
    }
    void TearDown() override {
        ClearSkinImages();
        SetSkinDecoder(previous_);
    }
    static int Decodes(const QString& file) {
        std::lock_guard lock(g_log.mutex);
        return g_log.decodes[file];
    }
    static std::map<QString, int> AllDecodes() {
        std::lock_guard lock(g_log.mutex);
        return g_log.decodes;
    }

    test::SkinFixture skin_;
    SkinDecoder previous_ = nullptr;
};

TEST_F(SkinCacheTest, ButtonsCutFromOneImageShareOneDecode) {
    QWidget owner;
    CPngBtn buttons[3];
    const QRect parts[3] = {QRect(0, 0, 77, 40), QRect(78, 0, 77, 40), QRect(156, 0, 76, 40)};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CreateSkinButton(buttons[i], &owner, nullptr, "apply_nr.png", "apply_ov.png",
                                     "apply_dn.png", false, true, false, nullptr, &parts[i],
                                     QRect(10 * i, 0, 0, 0)));
    for (const char* file : {"apply_nr.png", "apply_ov.png", "apply_dn.png"})
        EXPECT_EQ(Decodes(file), 1) << file;
    // Each button still has its own part of the shared images.
    const QImage down = LoadSkinImage("apply_dn.png");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buttons[i].Image(CPngBtn::Face::Down), down.copy(parts[i])) << i;

    // The buttons' parts share the images' pixels: while the buttons show them, they stay.
    ReleaseUnusedSkinImages();
    EXPECT_EQ(LoadSkinImage("apply_dn.png").constBits(), down.constBits());
    LoadSkinImage("apply_nr.png");
    EXPECT_EQ(Decodes("apply_nr.png"), 1);
    for (CPngBtn& b : buttons)
        b.SetImages(0, 0, 1, 1, nullptr, nullptr, nullptr);
    ReleaseUnusedSkinImages();
    LoadSkinImage("apply_nr.png");
    EXPECT_EQ(Decodes("apply_nr.png"), 2);
    EXPECT_EQ(Decodes("apply_dn.png"), 1);  // the test still holds this one
}

TEST_F(SkinCacheTest, TheMainWindowDecodesEachImageOnceAndKeepsWhatItShows) {
    setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
    test::MessageBoxRecorder boxes;
    {
        CVelmarDlg dlg;
        dlg.Init();
        const std::map<QString, int> decodes = AllDecodes();
        for (const char* file : {"main_nr.png", "apply_nr.png", "profilebtn_dn.png", "min_ov.png"})
            EXPECT_EQ(decodes.count(file), 1u) << file;
        for (const auto& [file, count] : decodes)
            EXPECT_EQ(count, 1) << file.toStdString();
        // After building, what the window and its buttons show is still shared with them.
        LoadSkinImage("main_nr.png");
        LoadSkinImage("apply_ov.png");
        EXPECT_EQ(Decodes("main_nr.png"), 1);
        EXPECT_EQ(Decodes("apply_ov.png"), 1);
    }
    // With the window gone, nothing holds them.
    ReleaseUnusedSkinImages();
    LoadSkinImage("apply_ov.png");
    EXPECT_EQ(Decodes("apply_ov.png"), 2);
    unsetenv("VELMAR_DEVICE_LIB");
}

TEST_F(SkinCacheTest, TheApplyProgressTakesItsPicturesFromTheCache) {
    // From the cache, its pictures are known as skin files: on a denser screen they are drawn
    // from their pictures at twice the size, as every other window's.
    test::MessageBoxRecorder boxes;
    QWidget parent;
    CProgressDlg first(&parent), second(&parent);
    PrepareForApply(first);
    first.Init();
    PrepareForApply(second);
    second.Init();  // while the first shows them: shared, not decoded again
    EXPECT_EQ(Decodes("progress_nr.png"), 1);
    EXPECT_EQ(Decodes("progress_ov.png"), 1);
    const QImage background = LoadSkinImage("progress_nr.png");
    EXPECT_EQ(first.grab().toImage().pixel(400, 60), background.pixel(400, 60));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(SkinCacheTest, APreloadDecodesOnAWorkerAndLoadingWaitsForIt) {
    CVelmarDlg::PreloadSkin();
    PreloadSkinImages({"main_nr.png", "mainico.png"});  // the background is under way already
    // Preloaded images nobody has asked for yet survive a release.
    ReleaseUnusedSkinImages();
    const QImage background = LoadSkinImage("main_nr.png");
    EXPECT_EQ(background.size(), QSize(960, 700));
    EXPECT_EQ(background.format(), QImage::Format_RGB888);  // the window's background is opaque
    EXPECT_FALSE(LoadSkinImage("mainico.png").isNull());
    EXPECT_EQ(Decodes("main_nr.png"), 1);
    EXPECT_EQ(Decodes("mainico.png"), 1);
    std::lock_guard lock(g_log.mutex);
    EXPECT_EQ(g_log.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(SkinCacheTest, ChangedFilesAreReadAgainOnceTheirImagesAreLetGoOrCleared) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "skins");
    platform::SetExeFolder(dir.folder());
    const QString file = Path(dir.path() / "skins/x.png");
    auto colourNow = [] { return LoadSkinImage("x.png").pixelColor(0, 0); };

    EXPECT_TRUE(LoadSkinImage("x.png").isNull());  // missing: not kept as missing
    ReleaseUnusedSkinImages();
    Filled(Qt::red).save(file);
    QImage held = LoadSkinImage("x.png");
    EXPECT_EQ(held.pixelColor(0, 0), QColor(Qt::red));

    Filled(Qt::blue).save(file);
    ReleaseUnusedSkinImages();
    EXPECT_EQ(colourNow(), QColor(Qt::red));  // the window that holds it shows the same image
    held = QImage();
    ReleaseUnusedSkinImages();
    EXPECT_EQ(colourNow(), QColor(Qt::blue));

    held = LoadSkinImage("x.png");
    Filled(Qt::green).save(file);
    ClearSkinImages();
    EXPECT_EQ(colourNow(), QColor(Qt::green));
    EXPECT_EQ(held.pixelColor(0, 0), QColor(Qt::blue));  // what a window holds stays intact
}

// Images at twice the size. The fixture's strip is 4 x 2, red on the left, green on the right;
// at twice the size it is the same with a blue pixel in each half, which only a drawing from the
// image at twice the size can show.
class DoubleSizeTest : public SkinCacheTest {
  protected:
    void SetUp() override {
        SkinCacheTest::SetUp();
        std::filesystem::create_directories(dir_.path() / "skins");
        platform::SetExeFolder(dir_.folder());
        Save("strip.png", Strip(1));
        Save("strip@2x.png", Strip(2));
    }
    static QImage Strip(int scale) {
        QImage image(QSize(4, 2) * scale, QImage::Format_ARGB32);
        image.fill(Qt::red);
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x)
                image.setPixelColor(x, y, Qt::green);
        if (scale == 2) {
            image.setPixelColor(1, 1, Qt::blue);
            image.setPixelColor(5, 1, Qt::blue);
        }
        return image;
    }
    void Save(const char* name, const QImage& image) const {
        ASSERT_TRUE(image.save(Path(dir_.path() / "skins" / name), "PNG")) << name;
    }
    // A canvas of size (logical) at the pixel ratio, painted black, with draw's painting on it.
    template <typename Draw>
    static QImage Painted(QSize size, qreal ratio, Draw draw) {
        QImage canvas(size * ratio, QImage::Format_ARGB32);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        draw(p);
        return canvas;
    }
    test::TempDir dir_;
};

TEST_F(DoubleSizeTest, DrawnFromTheImageAtTwiceTheSizeOnADenserDeviceOnly) {
    const QImage strip = LoadSkinImage("strip.png");
    // What everything measures stays the image at its own size.
    EXPECT_EQ(strip.size(), QSize(4, 2));
    EXPECT_EQ(strip.devicePixelRatio(), 1.0);

    const QImage flat =
        Painted(QSize(4, 2), 1, [&](QPainter& p) { DrawSkinImage(p, QPoint(0, 0), strip); });
    EXPECT_EQ(flat, strip.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(Decodes("strip@2x.png"), 0);  // not even read at a ratio of 1

    const QImage dense =
        Painted(QSize(4, 2), 2, [&](QPainter& p) { DrawSkinImage(p, QPoint(0, 0), strip); });
    EXPECT_EQ(dense, Strip(2));
    // Named by its full path it is the same image, drawn the same way.
    EXPECT_EQ(LoadSkinImageAt(SkinPath("strip.png")).cacheKey(), strip.cacheKey());
    // Each of the four forms draws the same rectangle of the image at twice the size.
    const QRect right(2, 0, 2, 2);
    const std::function<void(QPainter&)> forms[] = {
        [&](QPainter& p) { DrawSkinImage(p, QPoint(1, 0), strip, right); },
        [&](QPainter& p) { DrawSkinImage(p, QRect(1, 0, 2, 2), strip, right); },
        [&](QPainter& p) { DrawSkinImage(p, QRect(-1, 0, 4, 2), strip); },
        [&](QPainter& p) { DrawSkinImage(p, QPointF(-1, 0), strip); },
    };
    for (size_t i = 0; i < std::size(forms); ++i) {
        const QImage drawn = Painted(QSize(3, 2), 2, forms[i]);
        EXPECT_EQ(drawn.pixelColor(3, 1), QColor(Qt::blue)) << i;
        EXPECT_EQ(drawn.pixelColor(2, 0), QColor(Qt::green)) << i;
        EXPECT_EQ(drawn.pixelColor(0, 0), i < 2 ? QColor(Qt::black) : QColor(Qt::red)) << i;
    }
    // Read once, and let go with the image.
    EXPECT_EQ(Decodes("strip@2x.png"), 1);
    Painted(QSize(4, 2), 2, [&](QPainter& p) { DrawSkinImage(p, QPoint(0, 0), strip); });
    EXPECT_EQ(Decodes("strip@2x.png"), 1);
}

TEST_F(DoubleSizeTest, AnImageAtTwiceTheSizeIsLetGoWithItsImage) {
    auto drawOnce = [this] {
        const QImage strip = LoadSkinImage("strip.png");
        return Painted(QSize(4, 2), 2, [&](QPainter& p) { DrawSkinImage(p, QPoint(0, 0), strip); });
    };
    EXPECT_EQ(drawOnce(), Strip(2));
    ReleaseUnusedSkinImages();
    EXPECT_EQ(drawOnce(), Strip(2));
    EXPECT_EQ(Decodes("strip.png"), 2);
    EXPECT_EQ(Decodes("strip@2x.png"), 2);
}

TEST_F(DoubleSizeTest, AMissingDamagedOrMisfitImageAtTwiceTheSizeLeavesTheImageAsItIs) {
    struct Case {
        const char* name;
        std::function<void()> make;  // what stands at strip@2x.png
    };
    const Case cases[] = {
        {"missing", [this] { std::filesystem::remove(dir_.path() / "skins/strip@2x.png"); }},
        {"damaged", [this] { dir_.Write("skins/strip@2x.png", "\x89PNG\r\n\x1a\n broken"); }},
        {"half a size too small", [this] { Save("strip@2x.png", Strip(2).copy(0, 0, 6, 4)); }},
        {"three times the size", [this] { Save("strip@2x.png", Strip(1).scaled(12, 6)); }},
        {"a folder",
         [this] {
             std::filesystem::remove(dir_.path() / "skins/strip@2x.png");
             std::filesystem::create_directories(dir_.path() / "skins/strip@2x.png");
         }},
    };
    for (const Case& c : cases) {
        ClearSkinImages();
        c.make();
        const QImage strip = LoadSkinImage("strip.png");
        ASSERT_EQ(strip.size(), QSize(4, 2)) << c.name;
        const QImage dense = Painted(QSize(4, 2), 2, [&](QPainter& p) {
            DrawSkinImage(p, QPoint(0, 0), strip);
            DrawSkinImage(p, QRect(2, 0, 2, 2), CutSkinImage(&strip, QRect(0, 0, 2, 2)));
        });
        // The image at its own size, each pixel doubled: no blue, red on the right part too.
        EXPECT_EQ(dense.pixelColor(1, 1), QColor(Qt::red)) << c.name;
        EXPECT_EQ(dense.pixelColor(5, 1), QColor(Qt::red)) << c.name;
        EXPECT_EQ(dense.pixelColor(2, 0), QColor(Qt::red)) << c.name;
    }
}

// Buttons are cut from strips: the part is as large as the rectangle cut, and drawn from the
// same rectangle of the image at twice the size, drawn first while the strip is still cached or
// only once it has been let go (a part that reaches outside the strip is a copy, which does not
// hold the strip).
TEST_F(DoubleSizeTest, APartIsDrawnFromItsRectangleOfTheImageAtTwiceTheSize) {
    for (const QRect rect : {QRect(2, 0, 2, 2), QRect(2, 0, 3, 2)}) {
        for (bool drawnFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << rect.width() << " " << drawnFirst);
            ClearSkinImages();
            QImage part;
            {
                const QImage strip = LoadSkinImage("strip.png");
                part = CutSkinImage(&strip, rect);
            }
            EXPECT_EQ(part.size(), rect.size());
            auto draw = [&](qreal ratio) {
                return Painted(rect.size(), ratio,
                               [&](QPainter& p) { DrawSkinImage(p, QPoint(0, 0), part); });
            };
            auto check = [&] {
                const QImage dense = draw(2);
                EXPECT_EQ(dense.pixelColor(1, 1), QColor(Qt::blue));
                EXPECT_EQ(dense.pixelColor(0, 0), QColor(Qt::green));
                EXPECT_EQ(dense.pixelColor(3, 3), QColor(Qt::green));
                if (rect.width() == 3) {
                    EXPECT_EQ(dense.pixelColor(4, 0), QColor(Qt::black));
                }
            };
            if (drawnFirst) check();
            ReleaseUnusedSkinImages();
            check();
            // At a ratio of 1 the part is drawn as it is.
            const QImage flat = draw(1);
            EXPECT_EQ(flat.pixelColor(1, 1), QColor(Qt::green));
            // The part's cut at twice the size goes with the part, and so does the strip.
            part = QImage();
            ReleaseUnusedSkinImages();
            const int decodes = Decodes("strip.png");
            LoadSkinImage("strip.png");
            EXPECT_EQ(Decodes("strip.png"), decodes + 1);
        }
    }
}

// The generator paints every image of the skin also at twice its width and height, in place of
// the image's own pixels each doubled: scaled down it is the image again, yet where the image has
// an edge the larger one is not merely each of its pixels doubled.
TEST(GeneratedSkin, EveryImageIsAlsoPaintedAtTwiceItsSize) {
    const std::filesystem::path skins = test::BinDir() / "skins";
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(skins)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if ((ext != ".png" && ext != ".bmp") || name.find("@2x") != std::string::npos) continue;
        ++images;
        const std::string twiceName = entry.path().stem().string() + "@2x" + ext;
        const QImage one =
            DecodeSkinFile(Path(entry.path())).convertToFormat(QImage::Format_ARGB32);
        const QImage twice =
            DecodeSkinFile(Path(skins / twiceName)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(one.isNull()) << name;
        ASSERT_FALSE(twice.isNull()) << twiceName;
        ASSERT_EQ(twice.size(), one.size() * 2) << twiceName;
        const QImage down =
            twice.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double difference = 0;
        bool flat = true, pixelsDoubled = true;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb p = one.pixel(x, y), q = down.pixel(x, y);
                difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                              std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
                flat = flat && p == one.pixel(0, 0);
                const QRgb block = twice.pixel(2 * x, 2 * y);
                pixelsDoubled = pixelsDoubled && twice.pixel(2 * x + 1, 2 * y) == block &&
                                twice.pixel(2 * x, 2 * y + 1) == block &&
                                twice.pixel(2 * x + 1, 2 * y + 1) == block;
            }
        }
        // The same picture in the same place (edges fall on other pixels, so no difference at
        // all would be too much to ask).
        EXPECT_LT(difference / (4.0 * one.width() * one.height()), 6.0) << twiceName;
        if (!flat) {
            EXPECT_FALSE(pixelsDoubled) << twiceName << " is an enlarged copy";
        }
    }
    EXPECT_GT(images, 60);
}
}  // namespace
}  // namespace velmar
