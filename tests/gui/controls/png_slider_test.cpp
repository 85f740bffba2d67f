// The sliders: the stop arithmetic, set value, clicks on the bar, dragging, the two-thumb
// follow rule, and how many reports each of them posts.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <vector>

#include "gui/controls/png_slider.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

using test::Received;

// A thumb image of one colour whose top-left pixel is transparent.
QImage ThumbImage(int width, int height, QColor colour = QColor(0, 0, 255)) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    image.setPixelColor(0, 0, Qt::transparent);
    return image;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint local) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, local, w->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint local) {
    Mouse(w, QEvent::MouseButtonPress, local);
    Mouse(w, QEvent::MouseButtonRelease, local);
}

// Presses the thumb at its centre, moves the mouse by dx (and dy) and lets go there.
void Drag(SliderThumb& thumb, int dx, int dy = 0) {
    const QPoint press(thumb.width() / 2, thumb.height() / 2);
    Mouse(&thumb, QEvent::MouseButtonPress, press);
    Mouse(&thumb, QEvent::MouseMove, press + QPoint(dx, dy));
    // The thumb has moved under the mouse: the press point is where the mouse is again.
    Mouse(&thumb, QEvent::MouseButtonRelease, press);
}

TEST(SliderArithmetic, NearestStop) {
    struct Case {
        int x, width, minimum, maximum;
        std::vector<int> positions;
        int stop;
    };
    const std::vector<int> three = {10, 46, 81};
    const Case cases[] = {
        // Nine steps of 30 on a 270-pixel bar.
        {40, 270, 1, 10, {}, 2},  // k = 1; 20 is not below 10
        {46, 270, 1, 10, {}, 3},  // 14 is below 16
        {45, 270, 1, 10, {}, 2},  // equal distances keep the lower stop
        {0, 270, 1, 10, {}, 1},
        {270, 270, 1, 10, {}, 10},
        {-40, 270, 1, 10, {}, 1},
        {900, 270, 1, 10, {}, 10},
        {13, 100, 0, 3, {}, 0},  // step 33: 13 lies nearer 0 than 33
        {17, 100, 0, 3, {}, 1},
        // A position table: the nearest entry; equal distances go to the later one.
        {28, 0, 1, 3, three, 2},
        {27, 0, 1, 3, three, 1},
        {64, 0, 1, 3, three, 3},  // 18 from both 46 and 81
        {500, 0, 1, 3, three, 3},
        {-9, 0, 1, 3, three, 1},
        {500, 0, 1, 2, three, 2},  // limited to the range
        // No steps at all.
        {50, 270, 4, 4, {}, 4},
        {50, 0, 1, 10, {}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderNearestStop(c.x, c.width, c.minimum, c.maximum, c.positions), c.stop)
            << "x " << c.x << " on " << c.width << ", " << c.minimum << "..." << c.maximum << ", "
            << c.positions.size() << " positions";
}

TEST(SliderArithmetic, StopPositions) {
    const std::vector<int> rate = {11, 94, 177, 260};
    EXPECT_EQ(SliderStopX(1, 270, 1, 10, {}), 0);
    EXPECT_EQ(SliderStopX(2, 270, 1, 10, {}), 30);
    EXPECT_EQ(SliderStopX(3, 270, 1, 10, {}), 60);
    EXPECT_EQ(SliderStopX(3, 269, 1, 10, {}), 58);  // 269 / 9 = 29 first, then times 2
    EXPECT_EQ(SliderStopX(3, 269, 1, 4, rate), 177);
    EXPECT_EQ(SliderStopX(5, 5, 5, 5, {}), 0);
}

class SliderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent_.resize(400, 100);
        thumbImage_ = ThumbImage(14, 18);
    }
    // A 270 x 18 bar at (10, 20) over stops 1 ... 10, identifier 130.
    void MakeBar(CPngHSliderBar& bar, std::vector<int> values = {}) {
        ASSERT_TRUE(bar.Create(&parent_, QRect(10, 20, 270, 18), &thumbImage_));
        bar.SetIdentifier(130);
        bar.SetRange(1, 10);
        bar.Thumb().SetRange(1, 10);
        bar.Thumb().SetValueTable(values);
    }
    // What reached the parent once every post (thumb to bar to parent, and a following
    // thumb's) has been delivered.
    std::vector<Received> Reports() {
        for (int i = 0; i < 4; ++i)
            test::ProcessEvents();
        auto got = parent_.messages;
        parent_.messages.clear();
        return got;
    }
    static int ThumbLeftAt(const SliderThumb& thumb, int stop) {
        return thumb.StopX(stop) - thumb.width() / 2;
    }

    test::RecordingWindow parent_;
    QImage thumbImage_;
};

TEST_F(SliderTest, SetValueMovesTheThumbAndReportsOnceWhenAsked) {
    const std::vector<int> clicks = {200, 270, 340, 410, 480, 550, 620, 690, 760, 830};
    CPngHSliderBar bar;
    MakeBar(bar, clicks);
    CPngHSlider& thumb = bar.Thumb();

    bar.SetValue(270, true);
    EXPECT_EQ(thumb.CurrentStop(), 2);
    EXPECT_EQ(thumb.pos(), QPoint(30 - 7, 0));
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 270, 130}}));

    bar.SetValue(275, true);  // not in the table: nothing moves, nothing is reported
    EXPECT_EQ(thumb.CurrentStop(), 2);
    EXPECT_EQ(thumb.pos(), QPoint(23, 0));
    EXPECT_TRUE(Reports().empty());

    bar.SetValue(830, false);
    EXPECT_EQ(thumb.CurrentStop(), 10);
    EXPECT_EQ(thumb.x(), 270 - 7);
    EXPECT_EQ(bar.CurrentValue(), 830);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SliderTest, AStopOutsideTheRangeFallsToTheMinimum) {
    // Eleven values on ten stops: the last value lies beyond the range.
    const std::vector<int> speeds = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
    CPngHSliderBar bar;
    MakeBar(bar, speeds);
    bar.SetValue(18, false);
    bar.SetValue(20, true);
    EXPECT_EQ(bar.Thumb().CurrentStop(), 1);
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 1, 130}}));

    CPngHSliderBar plain;  // without a table the value is the stop
    MakeBar(plain);
    plain.SetValue(7, false);
    plain.SetValue(11, true);
    EXPECT_EQ(plain.Thumb().CurrentStop(), 1);
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 1, 130}}));
}

TEST_F(SliderTest, AClickOnTheBarReportsExactlyOnceEitherWay) {
    for (bool reportOnSet : {false, true}) {
        SCOPED_TRACE(reportOnSet);
        CPngHSliderBar bar;
        MakeBar(bar, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50});
        bar.SetReportOnSet(reportOnSet);
        Click(&bar, QPoint(46, 9));
        EXPECT_EQ(bar.Thumb().CurrentStop(), 3);
        EXPECT_EQ(bar.Thumb().x(), 60 - 7);
        EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 15, 130}}));
    }
}

TEST_F(SliderTest, DraggingStaysOnTheBarAndSnapsOnRelease) {
    CPngHSliderBar bar;
    MakeBar(bar);
    CPngHSlider& thumb = bar.Thumb();
    bar.SetValue(1, false);
    const QPoint press(7, 9);

    Mouse(&thumb, QEvent::MouseButtonPress, press);
    EXPECT_TRUE(thumb.Dragging());
    Mouse(&thumb, QEvent::MouseMove, press + QPoint(50, 30));
    EXPECT_EQ(thumb.pos(), QPoint(-7 + 50, 0));  // vertical movement does nothing
    Mouse(&thumb, QEvent::MouseMove, press + QPoint(900, 0));
    EXPECT_EQ(thumb.x(), 270 - 14);
    Mouse(&thumb, QEvent::MouseMove, press + QPoint(-900, 0));
    EXPECT_EQ(thumb.x(), 0);
    EXPECT_TRUE(Reports().empty());  // nothing is reported while dragging

    Mouse(&thumb, QEvent::MouseMove, press + QPoint(40, 0));  // centre at 47: stop 3 at 60
    Mouse(&thumb, QEvent::MouseButtonRelease, press);
    EXPECT_FALSE(thumb.Dragging());
    EXPECT_EQ(thumb.CurrentStop(), 3);
    EXPECT_EQ(thumb.x(), 60 - 7);
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 3, 130}}));

    Click(&thumb, press);  // a release without a drag snaps and reports too
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderMoved, 3, 130}}));
}

TEST_F(SliderTest, PaintsBackdropBarImageAndThumbInPlace) {
    // A backdrop whose red channel is the column: a pixel tells where it was taken from.
    QImage backdrop(400, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < backdrop.height(); ++y)
        for (int x = 0; x < backdrop.width(); ++x)
            backdrop.setPixelColor(x, y, QColor(x % 256, 0, y));
    QImage barArt(300, 30, QImage::Format_ARGB32_Premultiplied);
    barArt.fill(QColor(0, 200, 0));

    CPngHSliderBar bar;
    MakeBar(bar);
    bar.SetBarImage(&barArt, QRect(0, 0, 270, 14));
    bar.SetBackdrop(&backdrop);
    bar.SetBarOffset(QPoint(0, 2));
    bar.SetValue(4, false);  // centre at 90, left edge 83

    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, 0), QColor(160, 0, 20));  // above the bar image: backdrop
    EXPECT_EQ(shot.pixelColor(150, 2), QColor(0, 200, 0));
    EXPECT_EQ(shot.pixelColor(150, 16), QColor(160, 0, 36));
    const QImage thumbShot = bar.Thumb().grab().toImage();
    EXPECT_EQ(thumbShot.pixelColor(0, 0), QColor(10 + 83, 0, 20));  // transparent: backdrop
    EXPECT_EQ(thumbShot.pixelColor(5, 5), QColor(0, 0, 255));
}

TEST_F(SliderTest, CreationNeedsThumbImagesWithWidth) {
    test::MessageBoxRecorder boxes;
    const QImage none;
    CPngHSliderBar single;
    EXPECT_FALSE(single.Create(&parent_, QRect(0, 0, 100, 18), &none));
    EXPECT_FALSE(single.IsCreated());
    EXPECT_EQ(single.parentWidget(), nullptr);
    EXPECT_TRUE(boxes.boxes().empty());

    CPngHSliderBarEx two;
    EXPECT_FALSE(two.Create(&parent_, QRect(0, 0, 100, 40), &thumbImage_, &none));
    EXPECT_FALSE(two.IsCreated());
    EXPECT_EQ(boxes.boxes(),
              (std::vector<test::RecordedBox>{{"Create slider failed", "Warrning"}}));
}

class TwoThumbSliderTest : public SliderTest {
  protected:
    void SetUp() override {
        SliderTest::SetUp();
        thumb2Image_ = ThumbImage(14, 12, QColor(255, 160, 0));
        ASSERT_TRUE(bar_.Create(&parent_, QRect(10, 20, 270, 40), &thumbImage_, &thumb2Image_));
        bar_.SetIdentifier(0x10085);
        bar_.SetRange(1, 10);
        for (int n : {1, 2}) {
            bar_.Thumb(n).SetRange(1, 10);
            bar_.Thumb(n).SetValueTable(dpi_);
        }
    }
    static intptr_t From(int thumb) { return thumb * 65536 + 0x85; }

    const std::vector<int> dpi_ = {400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 3600, 4000};
    QImage thumb2Image_;
    CPngHSliderBarEx bar_;
};

TEST_F(TwoThumbSliderTest, ThumbsSitAtTopAndBottom) {
    EXPECT_EQ(bar_.Thumb1().geometry(), QRect(0, 0, 14, 18));
    EXPECT_EQ(bar_.Thumb2().geometry(), QRect(0, 40 - 12, 14, 12));
    bar_.Thumb2().SetValue(1200, false);
    EXPECT_EQ(bar_.Thumb2().pos(), QPoint(60 - 7, 28));
}

TEST_F(TwoThumbSliderTest, AfterADragTheOtherThumbFollowsUnlessSeparate) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        bar_.SetSeparate(false);
        bar_.Thumb1().SetValue(400, false);
        bar_.Thumb2().SetValue(400, false);
        Reports();
        bar_.SetSeparate(separate);

        Drag(bar_.Thumb1(), 60);  // centre from 0 to 60: stop 3
        EXPECT_EQ(bar_.Thumb1().CurrentValue(), 1200);
        std::vector<Received> expected = {{kMsgSliderExMoved, 1200, From(1)}};
        if (!separate) expected.push_back({kMsgSliderExMoved, 1200, From(2)});
        EXPECT_EQ(Reports(), expected);
        EXPECT_EQ(bar_.Thumb2().CurrentValue(), separate ? 400 : 1200);
    }

    bar_.SetSeparate(false);
    Reports();
    Drag(bar_.Thumb2(), 90);  // from 60 to 150: stop 6
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderExMoved, 2400, From(2)},
                                                {kMsgSliderExMoved, 2400, From(1)}}));
    EXPECT_EQ(bar_.Thumb1().CurrentValue(), 2400);
}

TEST_F(TwoThumbSliderTest, TheFollowingThumbTakesTheStopThroughItsOwnTable) {
    bar_.Thumb2().SetValueTable(std::vector<int>{1, 2, 3});  // stops 1 ... 3 only
    EXPECT_EQ(SendMessage(&bar_, kMsgSliderExDragged, 2, 1), 1);
    EXPECT_EQ(bar_.Thumb2().CurrentValue(), 2);
    EXPECT_EQ(SendMessage(&bar_, kMsgSliderExDragged, 7, 1), 1);  // value 0: not in the table
    EXPECT_EQ(bar_.Thumb2().CurrentValue(), 2);
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderExMoved, 2, From(2)}}));
}

TEST_F(TwoThumbSliderTest, ClicksOnTheBar) {
    struct Case {
        bool separate, reportOnSet;
        int y;
        int value1, value2;  // after a click at x 90 (stop 4) from 400 / 400
        std::vector<Received> reports;
    };
    const Case cases[] = {
        {false, false, 30, 1600, 1600, {{2049, 1600, From(1)}, {2049, 1600, From(2)}}},
        {false, true, 5, 1600, 1600, {{2049, 1600, From(1)}, {2049, 1600, From(2)}}},
        {true, false, 20, 1600, 400, {{2049, 1600, From(1)}}},  // upper half: y <= 20
        {true, false, 21, 400, 1600, {{2049, 1600, From(2)}}},
        {true, true, 39, 400, 1600, {{2049, 1600, From(2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.separate << c.reportOnSet << " y " << c.y);
        bar_.SetSeparate(c.separate);
        bar_.SetReportOnSet(c.reportOnSet);
        bar_.Thumb1().SetValue(400, false);
        bar_.Thumb2().SetValue(400, false);
        Reports();
        Click(&bar_, QPoint(90, c.y));
        EXPECT_EQ(bar_.Thumb1().CurrentValue(), c.value1);
        EXPECT_EQ(bar_.Thumb2().CurrentValue(), c.value2);
        EXPECT_EQ(Reports(), c.reports);
    }
}

TEST_F(TwoThumbSliderTest, JoiningTheThumbsBringsThumbTwoToThumbOne) {
    bar_.SetSeparate(true);
    bar_.Thumb1().SetValue(3200, false);
    bar_.Thumb2().SetValue(800, false);
    bar_.SetSeparate(true);
    EXPECT_EQ(bar_.Thumb2().CurrentValue(), 800);

    bar_.SetReportOnSet(true);
    bar_.SetSeparate(false);
    EXPECT_FALSE(bar_.Separate());
    EXPECT_EQ(bar_.Thumb2().CurrentValue(), 3200);
    EXPECT_EQ(bar_.Thumb2().x(), bar_.Thumb1().x());
    EXPECT_EQ(Reports(), (std::vector<Received>{{kMsgSliderExMoved, 3200, From(2)}}));

    bar_.SetReportOnSet(false);  // without report-on-set it moves silently
    bar_.SetSeparate(true);
    bar_.Thumb2().SetValue(800, false);
    bar_.SetSeparate(false);
    EXPECT_EQ(bar_.Thumb2().CurrentValue(), 3200);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace velmar
