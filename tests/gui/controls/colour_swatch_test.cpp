// The colour swatch: its painting, and the colour chooser it opens, confirmed and cancelled.
#include <gtest/gtest.h>

#include <QTest>

#include "gui/controls/colour_swatch.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

// A parent that records messages and counts the presses that reach it.
class SwatchParent : public test::RecordingWindow {
  public:
    int presses = 0;

  protected:
    // Counts presses that travel on to the parent; the swatch has to accept its own presses so
    // that this stays 0.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ColourSwatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        swatch_.setParent(&parent_);
        swatch_.setGeometry(20, 30, 18, 18);
        // The identifier comes back as the third field of each chosen-colour message.
        swatch_.identifier = 3;
        parent_.show();
    }
    void Click(Qt::MouseButton button = Qt::LeftButton) {
        // (9, 9) is the centre of the 18 by 18 swatch; the event processing afterwards lets the
        // posted message arrive.
        QTest::mouseClick(&swatch_, button, Qt::NoModifier, QPoint(9, 9));
        test::ProcessEvents();
    }
    // Keeps only the kMsgColourChosen messages from everything the parent recorded.
    std::vector<test::Received> Chosen() const {
        std::vector<test::Received> chosen;
        for (const auto& m : parent_.messages)
            if (m.msg == kMsgColourChosen) chosen.push_back(m);
        return chosen;
    }

    SwatchParent parent_;
    CColorDlg swatch_;
};

TEST_F(ColourSwatchTest, StartsWhiteAndFillsItselfWithItsColour) {
    // A fresh swatch is white, 0xFFFFFF, with identifier -1.
    EXPECT_EQ(CColorDlg().colour, 0xFFFFFFu);
    EXPECT_EQ(CColorDlg().identifier, -1);
    swatch_.colour = 0x3C2814;  // set directly: shows at the next paint
    const QImage image = swatch_.grab().toImage();
    // The colour keeps blue in the high byte and red in the low, so 0x3C2814 paints red 0x14,
    // green 0x28, blue 0x3C. Both corners and an inner point show the whole swatch is filled.
    for (const QPoint at : {QPoint(0, 0), QPoint(17, 17), QPoint(9, 4)})
        EXPECT_EQ(image.pixelColor(at), QColor(0x14, 0x28, 0x3C)) << at.x() << "," << at.y();
}

TEST_F(ColourSwatchTest, ConfirmedChoiceBecomesTheColourAndIsPostedEachTime) {
    swatch_.colour = 0x0000FF;
    // The answerer answers the choosers in the order they open, using these colours, and records
    // the colour each one opened at.
    test::ColourChooserAnswerer chooser({QColor(10, 20, 30), QColor(10, 20, 30)});
    Click();
    // QColor(10, 20, 30) is stored as 0x1E140A: blue 30 in the high byte, red 10 in the low.
    EXPECT_EQ(swatch_.colour, 0x1E140Au);
    EXPECT_EQ(swatch_.grab().toImage().pixelColor(5, 5), QColor(10, 20, 30));
    // The same colour once more is reported once more.
    Click();
    ASSERT_EQ(chooser.Opened().size(), 2u);
    // 0x0000FF opens as pure red, because the low byte is red.
    EXPECT_EQ(chooser.Opened()[0], QColor(255, 0, 0));  // it opens at the swatch's colour
    EXPECT_EQ(chooser.Opened()[1], QColor(10, 20, 30));
    const std::vector<test::Received> expected = {{kMsgColourChosen, 0x1E140A, 3},
                                                  {kMsgColourChosen, 0x1E140A, 3}};
    EXPECT_EQ(Chosen(), expected);
    EXPECT_EQ(parent_.presses, 0) << "a press on the swatch must not reach the page";
}

TEST_F(ColourSwatchTest, CancelledChooserChangesNothing) {
    swatch_.colour = 0x00FF00;
    // An invalid QColor answers as a cancel.
    test::ColourChooserAnswerer chooser({QColor()});
    Click();
    EXPECT_EQ(chooser.Opened().size(), 1u);
    EXPECT_EQ(swatch_.colour, 0x00FF00u);
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(ColourSwatchTest, OnlyTheLeftButtonOpensTheChooser) {
    test::ColourChooserAnswerer chooser({QColor(1, 2, 3)});
    Click(Qt::RightButton);
    EXPECT_TRUE(chooser.Opened().empty());
    // Still the default white: the right click opened nothing and changed nothing.
    EXPECT_EQ(swatch_.colour, 0xFFFFFFu);
}

}  // namespace
}  // namespace velmar
