// Fitting a text into its rectangle: one line, then two, then a smaller font, and only then an
// ellipsis, which is reported to the cut observer; a button whose caption is cut carries the
// whole caption in its tooltip.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <vector>

#include "gui/controls/png_btn.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_text.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

struct Reported {
    QString full, shown;
    QRect rect;
};

// Keeps every report of the cut observer while it lives, in order and duplicates included, and
// puts the earlier observer back when destroyed.
class CutWatch {
  public:
    // The observer in place before is kept in previous_ so the destructor can restore it.
    CutWatch()
        : previous_(SetTextCutObserver([this](const QString& f, const QString& s, const QRect& r) {
              reports.push_back({f, s, r});
          })) {}
    ~CutWatch() { SetTextCutObserver(std::move(previous_)); }
    std::vector<Reported> reports;

  private:
    TextCutObserver previous_;
};

TEST(FitText, TriesOneLineThenTwoThenASmallerFontThenAnEllipsis) {
    const QFont font = SkinFont(15, 600);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("Key combination - L-Ctrl + L-Shift + K");
    const int full = fm.horizontalAdvance(text);
    const int firstPart = fm.horizontalAdvance(QStringLiteral("Key combination -"));
    const int secondPart = fm.horizontalAdvance(QStringLiteral("L-Ctrl + L-Shift + K"));
    // The wider of the two halves split after the dash, plus 2 pixels, so two lines fit at full
    // size.
    const int twoLineWidth = std::max(firstPart, secondPart) + 2;
    const struct {
        const char* what;
        int width, height, maxLines;
        int lines;
        bool smaller, cut;
    } cases[] = {
        {"room for one line", full + 1, fm.height(), 1, 1, false, false},
        {"two lines where the height holds them", twoLineWidth, 2 * fm.height(), 2, 2, false,
         false},
        {"one line only: a smaller font", full * 92 / 100, fm.height(), 1, 1, true, false},
        {"too narrow even when smaller", full / 2, fm.height(), 1, 1, true, true},
        {"two lines allowed but too narrow for them", twoLineWidth / 2, 2 * fm.height(), 2, 2, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FittedText fit = FitText(font, text, c.width, c.height, c.maxLines);
        EXPECT_EQ(fit.lines.size(), c.lines);
        EXPECT_EQ(fit.font.pixelSize() < font.pixelSize(), c.smaller);
        // The font never shrinks below kSmallestFontPercent of the original; the +50 allows half a
        // pixel of rounding, so size s passes when s ≥ original × percent / 100 − 0.5.
        EXPECT_GE(fit.font.pixelSize() * 100 + 50, font.pixelSize() * kSmallestFontPercent);
        EXPECT_EQ(fit.cut, c.cut);
        // U+2026 is the ellipsis, which must appear exactly when the fit reports a cut.
        EXPECT_EQ(fit.Shown().contains(QChar(0x2026)), c.cut);
        const QFontMetrics shown(fit.font);
        for (const QString& line : fit.lines)
            EXPECT_LE(shown.horizontalAdvance(line), c.width) << line.toStdString();
        // Joining uncut lines with one space gives the text back, so lines break only at spaces
        // and only that space is dropped.
        if (!c.cut) {
            EXPECT_EQ(fit.lines.join(QLatin1Char(' ')), text);
        }
    }
}

TEST(FitText, BreaksTextsWithoutSpacesBetweenCharacters) {
    const QFont font = SkinFont(15, 600);
    const QString text = QStringLiteral("重复直到再次按下按键为止");
    const int full = QFontMetrics(font).horizontalAdvance(text);
    // At 60 % of the full width the text needs two lines, and without spaces the break must fall
    // between characters; joining with nothing restores it.
    const FittedText fit = FitText(font, text, full * 6 / 10, 40, 2);
    EXPECT_FALSE(fit.cut);
    EXPECT_EQ(fit.lines.size(), 2);
    EXPECT_EQ(fit.lines.join(QString()), text);
}

TEST(DrawFittedText, ReportsOnlyTheTextsItCuts) {
    CutWatch watch;
    QImage image(300, 100, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setFont(SkinFont(15, 600));
    // DrawFittedText returns true only when it had to cut.
    EXPECT_FALSE(DrawFittedText(p, QRect(10, 10, 280, 20), QStringLiteral("Apply")));
    EXPECT_TRUE(watch.reports.empty());
    // A 40-pixel width cannot hold "Key combination" even at the smallest font.
    EXPECT_TRUE(DrawFittedText(p, QRect(10, 40, 40, 20), QStringLiteral("Key combination")));
    ASSERT_EQ(watch.reports.size(), 1u);
    EXPECT_EQ(watch.reports[0].full, QStringLiteral("Key combination"));
    EXPECT_TRUE(watch.reports[0].shown.endsWith(QChar(0x2026)));
    // The reported rectangle is the one passed in, in the painter's coordinates.
    EXPECT_EQ(watch.reports[0].rect, QRect(10, 40, 40, 20));
}

// Draws one text at a rectangle of its own.
class TextWidget : public QWidget {
  public:
    TextWidget(const QRect& at, const QString& text) : at_(at), text_(text) { resize(100, 30); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(SkinFont(15, 600));
        DrawFittedText(p, at_, text_);
    }

  private:
    QRect at_;
    QString text_;
};

// A text that fits its rectangle but runs past the 100-pixel widget is reported as well.
TEST(DrawFittedText, ReportsATextThatRunsOutOfItsWidget) {
    const QString longText = QStringLiteral("Repeat until pressed again");
    const struct {
        const char* what;
        QRect at;
        QString text;
        bool reported;
    } cases[] = {
        {"cut to its rectangle", QRect(5, 5, 40, 20), longText, true},
        {"a rectangle past the widget's edge", QRect(40, 5, 400, 20), longText, true},
        {"room enough", QRect(0, 5, 100, 20), QStringLiteral("Apply"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CutWatch watch;
        TextWidget widget(c.at, c.text);
        // grab() runs paintEvent, and so DrawFittedText, once.
        widget.grab();
        EXPECT_EQ(watch.reports.size(), c.reported ? 1u : 0u);
    }
}

TEST(PngBtnCaption, ACutCaptionIsReportedInWindowPlacesAndBecomesTheTooltip) {
    test::SkinFixture skin;
    CutWatch watch;
    QWidget window;
    window.resize(400, 200);
    CPngBtn button(&window);
    // A 60-pixel button cannot hold the caption even on two lines.
    button.setGeometry(50, 60, 60, 30);
    const QString caption = QStringLiteral("Key combination - L-Ctrl + L-Shift + K");
    button.SetText(caption, 0);
    window.grab();
    ASSERT_EQ(watch.reports.size(), 1u);
    EXPECT_EQ(watch.reports[0].full, caption);
    // The rectangle is in the window's coordinates: its top is the button's y of 60, and its left
    // is at or right of the button's x of 50.
    EXPECT_EQ(watch.reports[0].rect.topLeft().y(), 60);
    EXPECT_GE(watch.reports[0].rect.left(), 50);
    EXPECT_EQ(button.toolTip(), caption);
    EXPECT_TRUE(button.HasToolTip());

    // A key button's width takes the same caption on two lines, uncut.
    button.hide();
    watch.reports.clear();
    CPngBtn wide(&window);
    // 134 pixels, a key button's width, holds the caption on two lines at full size, so nothing is
    // cut and no tooltip is set.
    wide.setGeometry(50, 100, 134, 30);
    wide.SetText(caption, 0);
    window.grab();
    EXPECT_TRUE(watch.reports.empty());
    EXPECT_FALSE(wide.HasToolTip());
}

}  // namespace
}  // namespace velmar
