// The owner-drawn list box: how each kind of item is drawn, the add, insert and replace rules,
// and the messages it posts to its parent.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include "gui/controls/list_box.h"
#include "gui/platform/window_system.h"
#include "gui/support/gui_test_support.h"
#include "platform/utf.h"

namespace velmar {
namespace {

const QColor kBack(22, 25, 32), kHighlight(34, 139, 200), kText(250, 250, 250),
    kSelText(255, 230, 0);
// One solid colour per icon place, so that a grab tells which one is drawn.
const QColor kIconColours[CListBoxEx::IconPlaces] = {{200, 0, 0},   {0, 200, 0},   {0, 0, 200},
                                                     {200, 200, 0}, {200, 0, 200}, {0, 200, 200}};

COLORREF Ref(QColor c) {
    return static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16);
}

class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < CListBoxEx::IconPlaces; ++i) {
            QImage icon(16, 16, QImage::Format_ARGB32);
            icon.fill(kIconColours[i]);
            iconPaths_[static_cast<size_t>(i)] = IconPath(i);
            ASSERT_TRUE(icon.save(iconPaths_[static_cast<size_t>(i)]));
        }
        list_.setParent(&parent_);
        list_.setGeometry(10, 10, 153, 200);
        list_.controlId = 262;
        list_.SetHighlightColour(Ref(kHighlight));
        list_.SetBackgroundColour(Ref(kBack));
        list_.SetTextColours(Ref(kText), Ref(kSelText));
        parent_.show();
    }
    QString IconPath(int i) const {
        return QString::fromStdString(
            (dir_.path() / ("icon" + std::to_string(i) + ".png")).string());
    }
    // The leftmost column of row y's item band (items are 20 high) whose pixel is neither fill.
    static int FirstInk(const QImage& image, int item, QColor fill) {
        for (int x = 0; x < image.width(); ++x)
            for (int y = item * 20 + 3; y < item * 20 + 17; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c != fill && c != kBack && c != kHighlight) return x;
            }
        return -1;
    }
    static bool HasColour(const QImage& image, int item, int fromX, QColor colour) {
        for (int x = fromX; x < image.width(); ++x)
            for (int y = item * 20; y < item * 20 + 20; ++y)
                if (image.pixel(x, y) == colour.rgba()) return true;
        return false;
    }
    std::vector<test::Received> Posted() {
        test::ProcessEvents();
        return parent_.messages;
    }

    test::TempDir dir_;
    std::array<QString, CListBoxEx::IconPlaces> iconPaths_;
    test::RecordingWindow parent_;
    CListBoxEx list_;
};

TEST_F(ListBoxTest, TypedItemsShowTheirKindsIconAndText) {
    list_.SetTypedItems(true);
    list_.SetIcons(iconPaths_);
    struct Case {
        int kind;
        bool selected;
        QColor iconColour;  // kBack or kHighlight: no icon
    } const cases[] = {
        {1, false, kBack},
        {2, false, kIconColours[CListBoxEx::Kind2Normal]},
        {3, false, kIconColours[CListBoxEx::Kind3Normal]},
        {4, false, kIconColours[CListBoxEx::Kind4Normal]},
        {7, false, kBack},
        {2, true, kIconColours[CListBoxEx::Kind2Selected]},
        {3, true, kIconColours[CListBoxEx::Kind3Selected]},
        {4, true, kIconColours[CListBoxEx::Kind4Selected]},
        {1, true, kHighlight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.selected ? " selected" : ""));
        list_.clear();
        list_.AddItem(QStringLiteral("MMMM"), c.kind, 0x123456);
        EXPECT_EQ(list_.ItemData(0), static_cast<uint32_t>(c.kind) << 24 | 0x123456);
        list_.SetCurSel(c.selected ? 0 : -1);
        const QImage image = list_.viewport()->grab().toImage();
        const QColor fill = c.selected ? kHighlight : kBack;
        EXPECT_EQ(image.pixelColor(140, 10), fill);
        // The icon: 16 x 16 at (5, 2) of the item.
        EXPECT_EQ(image.pixelColor(5, 2), c.iconColour);
        EXPECT_EQ(image.pixelColor(20, 17), c.iconColour);
        EXPECT_EQ(image.pixelColor(4, 10), fill);
        // The text starts 16 + 10 pixels from the item's left edge, icon or not.
        const int ink = FirstInk(image, 0, c.iconColour);
        EXPECT_GE(ink, 26);
        EXPECT_LE(ink, 29);
        EXPECT_TRUE(HasColour(image, 0, 26, c.selected ? kSelText : kText));
    }
}

TEST_F(ListBoxTest, PlainItemsStartTheirTextFivePixelsInAndIgnoreKinds) {
    list_.SetIcons(iconPaths_);
    list_.AddItem(QStringLiteral("MMMM"), 2, 0x7654321);
    list_.AddItem(QStringLiteral("MMMM"), 2, 5);
    EXPECT_EQ(list_.ItemData(0), 0x7654321u);  // without kinds the value is the whole data
    EXPECT_EQ(list_.GetCurSel(), 1);           // added items are selected
    const QImage image = list_.viewport()->grab().toImage();
    for (int item = 0; item < 2; ++item) {
        const int ink = FirstInk(image, item, item == 1 ? kHighlight : kBack);
        EXPECT_GE(ink, 5) << item;
        EXPECT_LE(ink, 8) << item;
    }
    EXPECT_TRUE(HasColour(image, 0, 0, kText));
    EXPECT_TRUE(HasColour(image, 1, 0, kSelText));
}

TEST_F(ListBoxTest, DisabledListDrawsTextInTheShadowColour) {
    list_.AddItem(QStringLiteral("MMMM"), 0, 1);
    list_.AddItem(QStringLiteral("MMMM"), 0, 2);
    list_.setEnabled(false);
    const QColor shadow = QApplication::palette().color(QPalette::Dark);
    const QImage image = list_.viewport()->grab().toImage();
    EXPECT_TRUE(HasColour(image, 0, 0, shadow));
    EXPECT_TRUE(HasColour(image, 1, 0, shadow));
    EXPECT_FALSE(HasColour(image, 0, 0, kText));
    EXPECT_NE(image.pixelColor(140, 50), kBack) << "a disabled list has the disabled background";
}

TEST_F(ListBoxTest, IconsReplacedOnlyWherePathsAreGiven) {
    list_.SetIcons(iconPaths_);
    std::array<QString, CListBoxEx::IconPlaces> next;
    next[CListBoxEx::Kind3Normal] = IconPath(CListBoxEx::Kind4Normal);
    next[CListBoxEx::Kind4Normal] = QString::fromStdString((dir_.path() / "missing.png").string());
    list_.SetIcons(next);
    EXPECT_EQ(list_.Icon(CListBoxEx::Kind2Normal).pixelColor(0, 0), kIconColours[0]);
    EXPECT_EQ(list_.Icon(CListBoxEx::Kind3Normal).pixelColor(0, 0),
              kIconColours[CListBoxEx::Kind4Normal]);
    EXPECT_TRUE(list_.Icon(CListBoxEx::Kind4Normal).isNull());
}

TEST_F(ListBoxTest, AddInsertAndReplaceKeepTheSelectionRules) {
    list_.SetSelectOnAdd(false);
    for (int i = 0; i < 5; ++i)
        list_.AddItem(QString::number(i), 0, static_cast<uint32_t>(i));
    EXPECT_EQ(list_.GetCurSel(), -1);

    // Inserting selects the item after the new one: the one that was at the index.
    EXPECT_EQ(list_.InsertItem(3, QStringLiteral("new"), 0, 99), 3);
    EXPECT_EQ(list_.count(), 6);
    EXPECT_EQ(list_.GetCurSel(), 4);
    EXPECT_EQ(list_.item(4)->text(), QStringLiteral("3"));
    EXPECT_EQ(list_.ItemData(3), 99u);

    list_.ReplaceItem(1, QStringLiteral("one"), 0, 11);
    EXPECT_EQ(list_.count(), 6);
    EXPECT_EQ(list_.item(1)->text(), QStringLiteral("one"));
    EXPECT_EQ(list_.ItemData(1), 11u);
    EXPECT_EQ(list_.GetCurSel(), 1);

    // No item 9: nothing is inserted, and the selection goes where index 9 would be: nowhere.
    list_.ReplaceItem(9, QStringLiteral("nine"), 0, 9);
    EXPECT_EQ(list_.count(), 6);
    EXPECT_EQ(list_.GetCurSel(), -1);
    EXPECT_EQ(list_.InsertItem(12, QStringLiteral("far"), 0, 1), -1);
    EXPECT_EQ(list_.count(), 6);
    // -1 appends.
    EXPECT_EQ(list_.InsertItem(-1, QStringLiteral("end"), 0, 1), 6);
    EXPECT_EQ(list_.item(6)->text(), QStringLiteral("end"));
    // Nothing the program does is reported as the user's selection.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(ListBoxTest, UserSelectionAndDoubleClickArePostedWithTheItemUnderTheCursor) {
    for (int i = 0; i < 5; ++i)
        list_.AddItem(QString::number(i), 0, static_cast<uint32_t>(i));
    const QPoint item2(30, 2 * 20 + 10);
    QCursor::setPos(list_.viewport()->mapToGlobal(item2));
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, item2);
    EXPECT_EQ(list_.GetCurSel(), 2);
    EXPECT_EQ(Posted(), (std::vector<test::Received>{{kMsgListSelChange, 262, 2}}));

    parent_.messages.clear();
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, item2);
    std::vector<test::Received> dbl;
    for (const auto& m : Posted())
        if (m.msg == kMsgListDblClk) dbl.push_back(m);
    EXPECT_EQ(dbl, (std::vector<test::Received>{{kMsgListDblClk, 262, 2}}));

    // A keyboard move reports the item under the mouse, not the one now selected; below the
    // last item that is the last one.
    parent_.messages.clear();
    QCursor::setPos(list_.viewport()->mapToGlobal(QPoint(30, 180)));
    list_.setFocus();
    QTest::keyClick(&list_, Qt::Key_Up);
    EXPECT_EQ(list_.GetCurSel(), 1);
    EXPECT_EQ(Posted(), (std::vector<test::Received>{{kMsgListSelChange, 262, 4}}));
}

// Where the window system has no pointer position to ask for (Wayland), a keyboard move reports
// the item under the last mouse event the program saw; a double-click reports its own place.
TEST_F(ListBoxTest, WithoutAGlobalPointerTheLastMouseEventTellsTheItem) {
    for (int i = 0; i < 5; ++i)
        list_.AddItem(QString::number(i), 0, static_cast<uint32_t>(i));
    platform::OverrideWindowPositionsKnown(false);
    QCursor::setPos(list_.viewport()->mapToGlobal(QPoint(30, 10)));  // item 0: not asked
    test::ProcessEvents();
    const QPoint item3(30, 3 * 20 + 10);
    QMouseEvent move(QEvent::MouseMove, item3, list_.viewport()->mapToGlobal(item3), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &move);
    list_.SetCurSel(1);
    list_.setFocus();
    QTest::keyClick(&list_, Qt::Key_Down);
    EXPECT_EQ(list_.GetCurSel(), 2);
    EXPECT_EQ(Posted(), (std::vector<test::Received>{{kMsgListSelChange, 262, 3}}));

    parent_.messages.clear();
    const QPoint item4(30, 4 * 20 + 10);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, item4);
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, item4);
    std::vector<test::Received> dbl;
    for (const auto& m : Posted())
        if (m.msg == kMsgListDblClk) dbl.push_back(m);
    EXPECT_EQ(dbl, (std::vector<test::Received>{{kMsgListDblClk, 262, 4}}));
    platform::OverrideWindowPositionsKnown(std::nullopt);
}

// A press, drag or release that lands on no item leaves the selection as it was, unreported: the
// owner keeps editing the item it shows. Nor does Ctrl take the selected item out of it.
TEST_F(ListBoxTest, APressOnNoItemKeepsTheSelection) {
    for (int i = 0; i < 3; ++i)
        list_.AddItem(QString::number(i), 0, static_cast<uint32_t>(i));
    const QPoint item1(30, 1 * 20 + 10), below(30, 150);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, item1);
    ASSERT_EQ(list_.GetCurSel(), 1);
    Posted();  // the click's own report
    parent_.messages.clear();

    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(list_.GetCurSel(), 1);
    QTest::mousePress(list_.viewport(), Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseMove(list_.viewport(), QPoint(60, 170));
    QTest::mouseRelease(list_.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 170));
    EXPECT_EQ(list_.GetCurSel(), 1);
    EXPECT_EQ(Posted(), std::vector<test::Received>{});
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::ControlModifier, item1);
    EXPECT_EQ(list_.GetCurSel(), 1);
    list_.setFocus();
    QTest::keyClick(&list_, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(list_.GetCurSel(), 1);

    // Without a selection, a press on no item selects nothing; the program may still clear it.
    list_.SetCurSel(-1);
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(list_.GetCurSel(), -1);
}

}  // namespace
}  // namespace velmar
