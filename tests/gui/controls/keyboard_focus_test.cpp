// The skinned controls with the keyboard alone: Space and Enter click a button the keyboard
// reached and nothing else, slider keys report what a drag to the same stop reports, the ring
// shows only for keyboard focus, reading order of the tab stops, and a menu chosen with the keys
// answers as a click does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <vector>

#include "gui/controls/colour_swatch.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/list_box.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/png_slider.h"
#include "gui/controls/skin_palette.h"
#include "gui/dialogs/menu_library.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

using test::Received;

// Solid images of a known colour make the ring and thumb pixels easy to tell apart in grabs.
QImage Plain(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// sendEvent delivers the key straight to target, whatever has the focus. autoRepeat marks the
// repeats a held key produces.
void Key(QWidget* target, int key, bool release, bool autoRepeat = false) {
    QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(),
                autoRepeat);
    QCoreApplication::sendEvent(target, &e);
}

void Tap(QWidget* target, int key) {
    Key(target, key, false);
    Key(target, key, true);
}

// A press with no release; that is enough to end keyboard focus, as the tests show.
void MousePress(QWidget* w, QPoint local) {
    QMouseEvent e(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Gives w the focus as Tab does (also when it has the focus already).
void TabTo(QWidget* w) {
    // Clearing first makes setFocus produce a fresh focus-in with the Tab reason, even when w
    // already has the focus.
    w->clearFocus();
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(KeyboardFocus::Shown(w));
}

// A shown, active window: focus and focus events need one.
class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_.resize(400, 200);
        window_.show();
        window_.activateWindow();
        // Focus and keyboard focus need the window to be active, so the test waits for that before
        // going on.
        ASSERT_TRUE(test::WaitUntil([this] { return window_.isActiveWindow(); }));
    }
    // KeyboardFocus is queried through static calls, so ending it here keeps one test's keyboard
    // focus out of the next.
    void TearDown() override { KeyboardFocus::End(); }

    std::vector<Received> Reports() {
        for (int i = 0; i < 4; ++i)
            test::ProcessEvents();
        auto got = window_.messages;
        window_.messages.clear();
        return got;
    }

    test::RecordingWindow window_;
};

class ButtonKeysTest : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        const QImage face = Plain(60, 24, QColor(40, 40, 40));
        for (CPngBtn* b : {&first_, &second_}) {
            b->setParent(&window_);
            b->SetImages(0, 0, 60, 24, &face, &face, &face);
        }
        first_.setGeometry(10, 10, 60, 24);
        second_.setGeometry(100, 10, 60, 24);
        first_.show();
        second_.show();
    }
    CPngBtn first_, second_;
};

TEST_F(ButtonKeysTest, SpaceAndEnterClickAButtonTheKeyboardReachedOnce) {
    // The Tab reason is what turns ordinary focus into keyboard focus, which Shown confirms.
    first_.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(KeyboardFocus::Shown(&first_));
    // Return and Enter are separate Qt keys (main keyboard and keypad); both must click.
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(key);
        window_.commands.clear();
        Key(&first_, key, false);
        EXPECT_TRUE(window_.commands.empty());  // the click comes with the release
        Key(&first_, key, false, true);         // a held key repeats nothing
        Key(&first_, key, true);
        // Exactly one click for each press and release, even with the repeated press between them.
        EXPECT_EQ(window_.commands, std::vector<QWidget*>{&first_});
    }
}

TEST_F(ButtonKeysTest, WithoutKeyboardFocusSpaceAndEnterClickNothing) {
    // Focus set by the program, or keyboard focus ended by a mouse press anywhere.
    first_.setFocus(Qt::OtherFocusReason);
    for (bool afterMouse : {false, true}) {
        SCOPED_TRACE(afterMouse);
        if (afterMouse) {
            second_.setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(KeyboardFocus::Active());
            // A press on an empty part of the window ends keyboard focus, while second_ keeps Qt
            // focus.
            MousePress(&window_, QPoint(300, 150));
        }
        EXPECT_FALSE(KeyboardFocus::Active());
        window_.commands.clear();
        QWidget* focused = afterMouse ? &second_ : &first_;
        for (int key : {int(Qt::Key_Space), int(Qt::Key_Return)})
            Tap(focused, key);
        EXPECT_TRUE(window_.commands.empty());
    }
}

TEST_F(ButtonKeysTest, AClickNeverFocusesAButton) {
    // TabFocus, with no click focus, is why the click below leaves the focus where it was.
    EXPECT_EQ(first_.focusPolicy(), Qt::TabFocus);
    first_.click();
    EXPECT_FALSE(first_.hasFocus());
}

TEST_F(ButtonKeysTest, TheRingShowsOnlyForKeyboardFocus) {
    // (30, 1) is on the top edge, in the middle of the 60 by 24 button, where the ring is drawn.
    auto ringPixel = [this] { return first_.grab().toImage().pixelColor(30, 1); };
    const QColor none = ringPixel();
    first_.setFocus(Qt::TabFocusReason);
    const QColor ring = ringPixel();
    EXPECT_NE(ring, none);
    EXPECT_GT(ring.blue(), 150);  // the accent, a bright cyan
    EXPECT_GT(ring.green(), 120);
    // The mouse press hides the ring while the button keeps the focus.
    MousePress(&window_, QPoint(300, 150));
    EXPECT_TRUE(first_.hasFocus());
    EXPECT_EQ(ringPixel(), none);
}

class SliderKeysTest : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        thumb_ = Plain(14, 18, QColor(0, 0, 255));
        ASSERT_TRUE(bar_.Create(&window_, QRect(10, 20, 270, 18), &thumb_));
        bar_.SetIdentifier(130);
        // Ten stops, with stop n mapped to values_[n-1] by the table set on the next lines.
        bar_.SetRange(1, 10);
        bar_.Thumb().SetRange(1, 10);
        bar_.Thumb().SetValueTable(values_);
    }
    // Presses the thumb, moves it so that its centre lies on stop and lets go.
    void DragTo(SliderThumb& thumb, int stop) {
        const QPoint press(thumb.width() / 2, thumb.height() / 2);
        // dx is the distance from the thumb's current centre, in the bar's coordinates, to the x
        // of the target stop.
        const int dx = thumb.StopX(stop) - (thumb.x() + thumb.width() / 2);
        for (auto [type, at] : {std::pair{QEvent::MouseButtonPress, press},
                                {QEvent::MouseMove, press + QPoint(dx, 0)},
                                {QEvent::MouseButtonRelease, press}}) {
            QMouseEvent e(type, at, thumb.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(&thumb, &e);
        }
        KeyboardFocus::End();  // the press ended keyboard focus; the next key needs it again
    }

    const std::vector<int> values_ = {200, 270, 340, 410, 480, 550, 620, 690, 760, 830};
    QImage thumb_;
    CPngHSliderBar bar_;
};

TEST_F(SliderKeysTest, KeysReportWhatADragToTheSameStopReports) {
    struct Case {
        int from;
        int key;
        int stop;
    };
    // Down and Left decrease, Up and Right increase. At the ends the value is clamped: Left on
    // stop 1 and Right on stop 10 stay put, and Home on stop 1 changes nothing.
    const Case cases[] = {
        {5, Qt::Key_Left, 4}, {5, Qt::Key_Down, 4},  {5, Qt::Key_Right, 6}, {5, Qt::Key_Up, 6},
        {5, Qt::Key_Home, 1}, {5, Qt::Key_End, 10},  {1, Qt::Key_Left, 1},  {10, Qt::Key_Right, 10},
        {1, Qt::Key_Home, 1}, {10, Qt::Key_Down, 9},
    };
    CPngHSlider& thumb = bar_.Thumb();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.key);
        // values_[from - 1] puts the thumb on stop from before each drag and before each key.
        thumb.SetValue(values_[c.from - 1], false);
        DragTo(thumb, c.stop);
        // The drag's reports are the reference that the key's reports must match.
        const std::vector<Received> dragged = Reports();
        ASSERT_EQ(thumb.CurrentStop(), c.stop);

        thumb.SetValue(values_[c.from - 1], false);
        TabTo(&thumb);
        Tap(&thumb, c.key);
        EXPECT_EQ(thumb.CurrentStop(), c.stop);
        // After the key, the thumb's centre lies on the stop's x, as it does after a drag.
        EXPECT_EQ(thumb.x(), thumb.StopX(c.stop) - thumb.width() / 2);
        EXPECT_EQ(Reports(), dragged);
        // Both report one kMsgSliderMoved with the stop's value and the identifier 130.
        EXPECT_EQ(dragged,
                  (std::vector<Received>{{kMsgSliderMoved, uintptr_t(values_[c.stop - 1]), 130}}));
    }
}

TEST_F(SliderKeysTest, WithoutKeyboardFocusTheArrowsMoveNothing) {
    CPngHSlider& thumb = bar_.Thumb();
    thumb.SetValue(480, false);
    // Focus without the Tab reason: the keys are ignored and nothing is reported.
    thumb.setFocus(Qt::OtherFocusReason);
    for (int key : {int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Home), int(Qt::Key_End)})
        Tap(&thumb, key);
    EXPECT_EQ(thumb.CurrentValue(), 480);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(KeyboardTest, TwoThumbKeysMoveTheOtherThumbAsADragDoes) {
    // No value table is set, so each value is its stop number, 1 to 10; from 3, Right gives 4.
    const QImage t1 = Plain(14, 18, Qt::blue), t2 = Plain(14, 12, Qt::yellow);
    CPngHSliderBarEx bar;
    ASSERT_TRUE(bar.Create(&window_, QRect(10, 20, 270, 40), &t1, &t2));
    // The reports keep the low 16 bits, 0x85, and put the thumb number in the high bits in place
    // of the 1.
    bar.SetIdentifier(0x10085);
    bar.SetRange(1, 10);
    for (int n : {1, 2}) {
        bar.Thumb(n).SetRange(1, 10);
        bar.Thumb(n).SetValue(1, false);
    }
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        bar.SetSeparate(separate);
        bar.Thumb1().SetValue(3, false);
        bar.Thumb2().SetValue(3, false);
        Reports();
        // Reports just before this drains what SetSeparate and SetValue posted.
        TabTo(&bar.Thumb2());
        Tap(&bar.Thumb2(), Qt::Key_Right);
        std::vector<Received> expected = {{kMsgSliderExMoved, 4, 2 * 65536 + 0x85}};
        // When the thumbs are joined, thumb 1 follows thumb 2 and is reported after it; when
        // separate, only thumb 2 moves.
        if (!separate) expected.push_back({kMsgSliderExMoved, 4, 1 * 65536 + 0x85});
        EXPECT_EQ(Reports(), expected);
        EXPECT_EQ(bar.Thumb1().CurrentValue(), separate ? 3 : 4);
    }
}

TEST_F(KeyboardTest, ArrowsMoveTheListSelectionAndTellTheParent) {
    CListBoxEx list(&window_);
    // controlId comes back as wParam in every selection-change report.
    list.controlId = 7;
    list.setGeometry(10, 10, 150, 120);
    for (const char* name : {"one", "two", "three"})
        list.AddItem(QString::fromLatin1(name), 0, 0);
    list.SetCurSel(0);
    list.show();
    list.setFocus(Qt::TabFocusReason);
    // Selection 0 to 1 to 2, then back to 1: three changes, so three reports.
    Tap(&list, Qt::Key_Down);
    Tap(&list, Qt::Key_Down);
    EXPECT_EQ(list.GetCurSel(), 2);
    Tap(&list, Qt::Key_Up);
    EXPECT_EQ(list.GetCurSel(), 1);
    const std::vector<Received> got = Reports();
    ASSERT_EQ(got.size(), 3u);
    for (const Received& r : got) {
        EXPECT_EQ(r.msg, kMsgListSelChange);
        EXPECT_EQ(r.wParam, 7u);
    }
}

// Reading order: rows top to bottom, left to right within a row, panel by panel, and a slider's
// thumbs together in the place of their bar.
TEST_F(KeyboardTest, TabStopsFollowReadingOrderPanelByPanel) {
    QWidget page(&window_);
    page.setGeometry(0, 0, 400, 200);
    const QImage face = Plain(20, 20, Qt::gray);
    struct Stop {
        const char* name;
        QRect rect;
    };
    // Created out of order on purpose: creation order must not decide.
    const Stop stops[] = {
        {"right-bottom", QRect(250, 120, 20, 20)}, {"left-row2", QRect(10, 60, 20, 20)},
        {"right-top", QRect(250, 10, 20, 20)},     {"left-row1-b", QRect(80, 12, 20, 20)},
        {"left-row1-a", QRect(10, 10, 20, 20)},
    };
    // The buttons are declared after page and so are destroyed before it, and page never deletes
    // them a second time.
    std::vector<std::unique_ptr<CPngBtn>> buttons;
    for (const Stop& s : stops) {
        auto b = std::make_unique<CPngBtn>(&page);
        b->setObjectName(QString::fromLatin1(s.name));
        b->SetImages(0, 0, 20, 20, &face, &face, &face);
        b->setGeometry(s.rect);
        buttons.push_back(std::move(b));
    }
    CPngHSliderBar bar;
    const QImage thumb = Plain(10, 10, Qt::blue);
    ASSERT_TRUE(bar.Create(&page, QRect(40, 55, 100, 30), &thumb));
    bar.Thumb().setObjectName(QStringLiteral("slider"));
    QWidget label(&page);  // no tab stop: left out
    label.setGeometry(0, 100, 50, 20);

    // One split at x 200: the buttons at x 250 form the right panel and the rest the left.
    const int splits[] = {200};
    SetTabColumns(&page, splits);
    QStringList names;
    // left-row1-b at y 12 shares a row with left-row1-a at y 10. The slider's thumb, in a bar from
    // y 55, shares the row of left-row2 at y 60 and comes after it by x. The label has no tab stop
    // and is left out.
    for (QWidget* w : ApplyReadingTabOrder(&page))
        names << w->objectName();
    EXPECT_EQ(names, (QStringList{"left-row1-a", "left-row1-b", "left-row2", "slider", "right-top",
                                  "right-bottom"}));

    // Tab walks the same chain.
    page.show();
    // buttons[4] is left-row1-a, the first of the chain.
    buttons[4]->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < 5; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        walked << focus->objectName();
        // Tab sent to the focus widget moves the focus along the chain, so five steps visit the
        // first five names.
        Tap(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, names.mid(0, 5));
}

TEST_F(KeyboardTest, SpaceOnASwatchTheKeyboardReachedOpensTheChooser) {
    CColorDlg swatch(&window_);
    swatch.setGeometry(10, 10, 20, 20);
    swatch.show();
    swatch.setFocus(Qt::TabFocusReason);
    bool opened = false;
    // Tap blocks in the chooser's modal loop, so the poller is what finds the dialog and closes
    // it.
    test::Poller poller([&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    Tap(&swatch, Qt::Key_Space);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(Reports().empty());  // closed without a choice
}

class MenuKeysTest : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        // The menu tests need the menu library; without it nothing below can run.
        ASSERT_TRUE(LoadMenuLibrary());
    }
    void TearDown() override {
        // Closes any menu a test left open before keyboard focus is ended.
        CloseMenu();
        KeyboardTest::TearDown();
    }
    void Open() {
        // Four top-level items with the ids 11 to 14.
        MenuExItem items[4] = {};
        SetMenuItem(items[0], kMenuExTopLevel, 11, u"One");
        SetMenuItem(items[1], kMenuExTopLevel, 12, u"Two");
        SetMenuItem(items[2], kMenuExTopLevel, 13, u"Three");
        SetMenuItem(items[3], kMenuExTopLevel, 14, u"Four");
        const QPoint at(20, 20);
        ASSERT_EQ(OpenMenu(&window_, 130, &at, 5, items, 4), 1);
    }
    static void KeyTo(int key) {
        // Keys go to the level-1 popup when one is open, otherwise to the root popup.
        QWidget* popup = OpenMenuPopup(1) ? OpenMenuPopup(1) : OpenMenuPopup(0);
        ASSERT_NE(popup, nullptr);
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &e);
    }
    test::SkinFixture skin_;
};

TEST_F(MenuKeysTest, KeysChooseWhatAClickOnTheSameItemChooses) {
    struct Case {
        std::vector<int> keys;
        int item;  // 0-based
    };
    // Down from no item starts at the first item and Up at the last. Five Downs over four items
    // wrap back to the first.
    const Case cases[] = {
        {{Qt::Key_Down}, 0},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 2},
        {{Qt::Key_Up}, 3},  // from no item, Up starts at the last
        {{Qt::Key_Down, Qt::Key_Up}, 3},
        {{Qt::Key_End}, 3},
        {{Qt::Key_End, Qt::Key_Home}, 0},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Open();
        QWidget* root = OpenMenuPopup(0);
        // The point is the centre of row item, taking rows as 20 px high from y 1.
        const QPoint at(20, 1 + c.item * 20 + 10);
        for (auto type :
             {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, root->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(root, &e);
        }
        const std::vector<Received> clicked = Reports();
        // The click must give exactly one report, which becomes the reference for the keys.
        ASSERT_EQ(clicked.size(), 1u);

        Open();
        for (int key : c.keys)
            KeyTo(key);
        KeyTo(Qt::Key_Return);
        // Return chooses the item and closes the root popup.
        EXPECT_EQ(OpenMenuPopup(0), nullptr);
        EXPECT_EQ(Reports(), clicked);
    }
}

TEST_F(MenuKeysTest, EscapeClosesTheMenuWithoutAChoice) {
    Open();
    KeyTo(Qt::Key_Down);
    // Escape closes the menu even with an item highlighted, and posts no choice.
    KeyTo(Qt::Key_Escape);
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace velmar
