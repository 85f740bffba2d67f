// The PNG button: its drawing table, checked in grabbed images, and the two helpers.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QPainter>

#include "config/options.h"
#include "gui/controls/png_btn.h"
#include "gui/support/gui_test_support.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace velmar {
namespace {

using Face = CPngBtn::Face;

// Four distinct solid colours, so a grabbed pixel tells which state image, or the owner's
// background, was painted there.
const QColor kNormal(200, 0, 0), kHover(0, 200, 0), kDown(0, 0, 200), kBack(90, 90, 90);

// A 40 x 20 state image of one colour whose top-left 4 x 4 corner is transparent.
QImage StateImage(QColor c) {
    // Premultiplied ARGB keeps an alpha channel, so the 4 x 4 corner is truly transparent and
    // shows whatever is drawn under the button.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    return image;
}

class PngBtnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The state files go under skins in the temporary folder, and SetExeFolder points there;
        // the file names given to CreateSkinButton are looked up by name, as
        // MissingImageMakesNoButton shows.
        std::filesystem::create_directories(dir_.path() / "skins");
        StateImage(kNormal).save(QString::fromStdString((dir_.path() / "skins/b_nr.png").string()));
        StateImage(kHover).save(QString::fromStdString((dir_.path() / "skins/b_ov.png").string()));
        StateImage(kDown).save(QString::fromStdString((dir_.path() / "skins/b_dn.png").string()));
        platform::SetExeFolder(dir_.folder());
        // Options are reset before the text colours are set so nothing from an earlier test leaks
        // in; TearDown resets them and the exe folder again.
        AppOptions = {};
        AppOptions.Btn_txt_clr_nr = 0xFFFFFF;
        AppOptions.Btn_txt_clr_ov = 0x00FFFF;
        AppOptions.Btn_txt_clr_dn = 0xFF00FF;
        owner_.resize(200, 100);
        background_ = QImage(200, 100, QImage::Format_ARGB32_Premultiplied);
        background_.fill(kBack);
    }
    void TearDown() override {
        platform::SetExeFolder(u"");
        AppOptions = {};
    }
    // Builds a skin button on owner_ from the three state files with background_ drawn under
    // transparent pixels; the zero-sized rectangle at (30, 40) leaves the size to the 40 x 20
    // images, and nullptr as source rectangle takes each whole image.
    bool Make(CPngBtn& b, bool checkStyle, bool shift, const QString* text = nullptr,
              bool tips = false) {
        return CreateSkinButton(b, &owner_, &background_, "b_nr.png", "b_ov.png", "b_dn.png",
                                checkStyle, shift, tips, text, nullptr, QRect(30, 40, 0, 0));
    }
    // Grabs the whole button on each call, so it reflects any state set just before.
    static QColor At(CPngBtn& b, int x, int y) { return b.grab().toImage().pixelColor(x, y); }
    static void Hover(CPngBtn& b) {
        // Sends the enter event straight to the button so hover does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&b, &enter);
    }

    test::TempDir dir_;
    test::RecordingWindow owner_;
    QImage background_;
};

TEST_F(PngBtnTest, DrawingTableForBothStyles) {
    struct Row {
        bool checkStyle, checked, down, hover, disabled;
        Face face;
        COLORREF colour;
        bool shifted;
    };
    const COLORREF nr = 0xFFFFFF, ov = 0x00FFFF, dn = 0xFF00FF;
    // Each row names a state and the drawing ChooseDrawing must pick; the shift appears only with
    // a down face, e.g. a plain button held and hovered, or a check-style button checked and
    // hovered, but not a plain button that is checked and not held.
    const Row rows[] = {
        // plain push button
        {false, true, false, false, false, Face::Down, dn, false},
        {false, true, true, true, true, Face::Down, dn, false},
        {false, false, true, true, false, Face::Down, dn, true},
        {false, false, false, true, true, Face::Hover, ov, false},
        {false, false, false, false, true, Face::Disabled, nr, false},
        {false, false, false, false, false, Face::Normal, nr, false},
        // check style: down only while checked, held or not
        {true, true, false, false, true, Face::Disabled, nr, false},
        {true, true, false, true, false, Face::Down, dn, true},
        {true, false, true, false, false, Face::Normal, nr, false},
        {true, false, true, true, false, Face::Hover, ov, false},
        {true, false, false, false, true, Face::Disabled, nr, false},
    };
    for (const Row& r : rows) {
        // A fresh button per row, so no check or hover state carries over; pressed shift is always
        // on, leaving the shifted column to depend on the state alone.
        CPngBtn b;
        b.SetTextColours(nr, ov, dn);
        b.SetCheckStyle(r.checkStyle);
        b.SetPressedShift(true);
        b.SetCheck(r.checked);
        EXPECT_EQ(b.ChooseDrawing(r.down, r.hover, r.disabled),
                  (CPngBtn::Drawing{r.face, r.colour, r.shifted}))
            << r.checkStyle << r.checked << r.down << r.hover << r.disabled;
    }
}

TEST_F(PngBtnTest, GrabbedImagesShowEachStateOverTheBackground) {
    CPngBtn b;
    ASSERT_TRUE(Make(b, false, true));
    // Position from the rectangle given to Make, size from the 40 x 20 state image.
    EXPECT_EQ(b.geometry(), QRect(30, 40, 40, 20));
    EXPECT_EQ(At(b, 20, 10), kNormal);
    // (1, 1) lies in the transparent corner.
    EXPECT_EQ(At(b, 1, 1), kBack);  // the transparent corner shows the owner's background

    Hover(b);
    EXPECT_EQ(At(b, 20, 10), kHover);

    b.setDown(true);  // held: the down image, one pixel left and one down
    EXPECT_EQ(At(b, 20, 10), kDown);
    // The shifted image no longer covers column 39 or row 0, so the owner's background shows at
    // both.
    EXPECT_EQ(At(b, 39, 10), kBack);
    EXPECT_EQ(At(b, 20, 0), kBack);
    b.setDown(false);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    b.SetCheck(true);  // checked without check style: down, not shifted
    // The last column is still covered by the down image, which shows that a checked plain button
    // is not shifted.
    EXPECT_EQ(At(b, 39, 0 + 5), kDown);

    b.SetCheck(false);
    b.setEnabled(false);  // disabled: the copy of the normal image
    EXPECT_EQ(At(b, 20, 10), kNormal);
}

TEST_F(PngBtnTest, StatesCutFromOnePictureShareOneCutOut) {
    const QImage red = StateImage(kNormal), green = StateImage(kHover);
    // Assigning a QImage shares its data and cacheKey; copy() makes new data with a new cacheKey
    // even though the pixels are equal.
    const QImage redAgain = red;  // another handle to the same picture
    const QImage redCopy = red.copy();
    struct Case {
        const char* name;
        const QImage *normal, *hover, *down;
        bool hoverShared, downShared;
    };
    const Case cases[] = {
        {"one picture", &red, &red, &red, true, true},
        {"shared handles", &red, &redAgain, &green, true, false},
        {"hover and down alike", &red, &green, &green, false, true},
        {"equal pixels, separate pictures", &red, &redCopy, &redCopy, false, true},
    };
    for (const Case& c : cases) {
        CPngBtn b;
        // Cuts a 30 x 10 part at (2, 3) from each picture; the cases show that sharing follows
        // picture identity, since redCopy is not shared with red although its pixels match.
        b.SetImages(2, 3, 30, 10, c.normal, c.hover, c.down);
        const qint64 normal = b.Image(Face::Normal).cacheKey();
        EXPECT_EQ(b.Image(Face::Disabled).cacheKey(), normal) << c.name;
        EXPECT_EQ(b.Image(Face::Hover).cacheKey() == normal, c.hoverShared) << c.name;
        EXPECT_EQ(b.Image(Face::Down).cacheKey() == b.Image(Face::Hover).cacheKey(), c.downShared)
            << c.name;
        EXPECT_EQ(b.Image(Face::Hover), c.hover->copy(2, 3, 30, 10)) << c.name;
        EXPECT_EQ(b.Image(Face::Down), c.down->copy(2, 3, 30, 10)) << c.name;
    }
}

TEST_F(PngBtnTest, PartsOfTheSourceShareItsPixelsAndTheOutsideIsTransparent) {
    // Has no alpha channel, so the transparent outside of a part cannot come from the source's own
    // format.
    QImage opaque(40, 20, QImage::Format_RGB888);
    opaque.fill(QColor(1, 2, 3));
    for (const QImage& source : {opaque, StateImage(kNormal)}) {
        CPngBtn b;
        // On the 40 x 20 source only columns 30 to 39 and rows 15 to 19 exist: part (5, 2) is
        // source (35, 17), while part (15, 2) would be column 45 and part (5, 7) row 22, both
        // outside.
        b.SetImages(30, 15, 20, 10, &source, nullptr, nullptr);  // reaches past the source
        const QImage part = b.Image(Face::Normal);
        ASSERT_EQ(part.size(), QSize(20, 10));
        EXPECT_EQ(part.pixelColor(5, 2), source.pixelColor(35, 17));
        EXPECT_EQ(part.pixelColor(15, 2).alpha(), 0);
        EXPECT_EQ(part.pixelColor(5, 7).alpha(), 0);

        b.SetImages(0, 0, 40, 20, &source, nullptr, nullptr);  // the whole: the same image
        EXPECT_EQ(b.Image(Face::Normal).cacheKey(), source.cacheKey());

        b.SetImages(10, 5, 12, 6, &source, nullptr, nullptr);  // within: no copy of pixels
        // Row 5 of the source plus 10 pixels of depth / 8 bytes each (4 for ARGB32, 3 for RGB888):
        // the part's first pixel is that byte of the source buffer.
        EXPECT_EQ(b.Image(Face::Normal).constBits(),
                  source.constBits() + 5 * source.bytesPerLine() + 10 * source.depth() / 8);
        EXPECT_EQ(b.Image(Face::Normal), source.copy(10, 5, 12, 6));

        // Column 40 is just past the last source column, so the part overlaps nothing.
        b.SetImages(40, 0, 5, 5, &source, nullptr, nullptr);  // wholly outside: none
        EXPECT_TRUE(b.Image(Face::Normal).isNull());
    }
    // A part outlives its source, and changing the source leaves it as it was.
    CPngBtn b;
    {
        QImage source = StateImage(kHover);
        b.SetImages(10, 5, 12, 6, &source, nullptr, nullptr);
        source.fill(Qt::black);
    }
    // Part (3, 3) is source (13, 8), outside the transparent corner, so the colour before the fill
    // is expected.
    EXPECT_EQ(b.Image(Face::Normal).pixelColor(3, 3), kHover);
}

TEST_F(PngBtnTest, CheckStyleShowsDownOnlyWhileChecked) {
    CPngBtn b;
    ASSERT_TRUE(Make(b, true, false));
    // In check style, being held without being checked keeps the normal face.
    b.setDown(true);
    EXPECT_EQ(At(b, 20, 10), kNormal);
    b.setDown(false);
    b.SetCheck(true);
    EXPECT_EQ(At(b, 20, 10), kDown);
    Hover(b);
    EXPECT_EQ(At(b, 20, 10), kDown);
}

TEST_F(PngBtnTest, CaptionIsCentredOrStartsAtTheOffset) {
    CPngBtn b;
    const QString text = QStringLiteral("II");
    ASSERT_TRUE(Make(b, false, false, &text));
    // Widened to 120 with no images, so only background and caption paint; the caption colour
    // 0xFFFFFF has red 255, the background red 90, so red above 200 marks caption pixels.
    b.resize(120, 20);
    b.SetImages(0, 0, 120, 20, nullptr, nullptr, nullptr);  // background and caption only
    auto columnsWithText = [&b] {
        const QImage image = b.grab().toImage();
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).red() > 200) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::pair{first, last};
    };
    auto [first, last] = columnsWithText();
    ASSERT_GE(first, 0);
    // Centred in 120 columns puts the ink's midpoint near 60.
    EXPECT_NEAR((first + last) / 2.0, 60, 3);

    b.SetText(text, 30);
    std::tie(first, last) = columnsWithText();
    EXPECT_GE(first, 30);
    // A few pixels beyond 30 allow for the glyph's side bearing.
    EXPECT_LE(first, 33);

    // An empty caption paints no red-above-200 column at all.
    b.SetText(QString(), 0);
    EXPECT_EQ(columnsWithText().first, -1);
}

TEST_F(PngBtnTest, ClicksReachTheOwnerAndTooltipsFollowTheOption) {
    CPngBtn withTips, without;
    const QString text = QStringLiteral("Apply");
    ASSERT_TRUE(Make(withTips, false, false, &text, true));
    ASSERT_TRUE(Make(without, false, false, &text, false));
    EXPECT_TRUE(withTips.HasToolTip());
    EXPECT_EQ(withTips.toolTip(), text);
    EXPECT_FALSE(without.HasToolTip());
    EXPECT_TRUE(without.toolTip().isEmpty());

    withTips.click();
    without.click();
    // Each click reaches the owner as one command carrying the button, in click order.
    ASSERT_EQ(owner_.commands.size(), 2u);
    EXPECT_EQ(owner_.commands[0], &withTips);
    EXPECT_EQ(owner_.commands[1], &without);
    // A tab stop that a click never focuses.
    EXPECT_EQ(withTips.focusPolicy(), Qt::TabFocus);
}

TEST_F(PngBtnTest, MissingImageMakesNoButton) {
    CPngBtn b;
    EXPECT_FALSE(CreateSkinButton(b, &owner_, &background_, "b_nr.png", "missing.png", "b_dn.png",
                                  false, false, false, nullptr, nullptr, QRect(0, 0, 0, 0)));
    EXPECT_EQ(b.parentWidget(), nullptr);
}

TEST_F(PngBtnTest, SourceRectangleCutsEveryState) {
    CPngBtn b;
    // The right half of the 40 x 20 image; the transparent corner, at columns 0 to 3, lies outside
    // it.
    const QRect part(20, 0, 20, 20);
    ASSERT_TRUE(CreateSkinButton(b, &owner_, &background_, "b_nr.png", "b_ov.png", "b_dn.png",
                                 false, false, false, nullptr, &part, QRect(5, 6, 99, 99)));
    // Size comes from the source part, not the 99 x 99 of the target rectangle.
    EXPECT_EQ(b.geometry(), QRect(5, 6, 20, 20));
    EXPECT_EQ(b.Image(Face::Normal).size(), QSize(20, 20));
    EXPECT_EQ(At(b, 1, 1), kNormal);  // the transparent corner is not in this part
}

TEST_F(PngBtnTest, CutButtonTakesItsRectangleOfTheOwnersBitmaps) {
    // down starts as a shared handle; fill makes it detach, so normal and down end up as separate
    // pictures.
    QImage normal(200, 100, QImage::Format_ARGB32_Premultiplied), down = normal;
    normal.fill(kNormal);
    down.fill(kDown);
    down.setPixelColor(50, 30, Qt::white);
    CPngBtn tab;
    const QString caption;
    CreateCutButton(tab, &owner_, &normal, &normal, &down, false, &caption, 40, 20, 100, 50);
    // The corners (40, 20) and (100, 50) give a 60 x 30 button.
    EXPECT_EQ(tab.geometry(), QRect(40, 20, 60, 30));
    EXPECT_TRUE(tab.CheckStyle());
    EXPECT_FALSE(tab.PressedShift());
    EXPECT_EQ(tab.Background(), nullptr);
    tab.SetCheck(true);
    // Button pixel (10, 10) is owner pixel (50, 30), since the cut starts at (40, 20).
    EXPECT_EQ(At(tab, 10, 10), QColor(Qt::white));  // (50, 30) of the owner
    EXPECT_EQ(At(tab, 11, 10), kDown);

    CPngBtn outside;  // a cut-out beyond the bitmap has no image
    // Both corners lie beyond the 200 x 100 bitmaps.
    CreateCutButton(outside, &owner_, &normal, &normal, &down, false, nullptr, 300, 300, 320, 310);
    EXPECT_TRUE(outside.Image(Face::Normal).isNull());
}

}  // namespace
}  // namespace velmar
