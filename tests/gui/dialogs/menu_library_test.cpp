// The skinned menu library and its wrapper: loading, the item layout, two-level menus and the
// 1143 contract.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/controls/skin_window.h"
#include "gui/dialogs/menu_library.h"
#include "gui/support/gui_test_support.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace velmar {
namespace {

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadMenuLibrary());
        owner_.show();
    }
    void TearDown() override { CloseMenu(); }

    // Profile menu at the top level; index 2 opens a submenu with two entries.
    int OpenTwoLevel(const QPoint* at) {
        MenuExItem items[5] = {};
        SetMenuItem(items[0], kMenuExTopLevel, 1, u"Export profile");
        SetMenuItem(items[1], kMenuExTopLevel, 2, u"Import profile");
        SetMenuItem(items[2], kMenuExTopLevel, 0, u"Keyboard");
        SetMenuItem(items[3], 2, 0x41, u"A");
        SetMenuItem(items[4], 2, 0x42, u"B");
        return OpenMenu(&owner_, 130, at, 77, items, 5);
    }
    static void Mouse(QWidget* popup, QEvent::Type type, QPoint local) {
        const QPoint global = popup->mapToGlobal(local);
        QMouseEvent e(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        if (type == QEvent::MouseMove) {
            QMouseEvent move(type, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(popup, &move);
            return;
        }
        QCoreApplication::sendEvent(popup, &e);
    }
    static void Click(QWidget* popup, QPoint local) {
        Mouse(popup, QEvent::MouseMove, local);
        Mouse(popup, QEvent::MouseButtonPress, local);
        Mouse(popup, QEvent::MouseButtonRelease, local);
    }

    test::SkinFixture skin_;
    test::RecordingWindow owner_;
};

TEST_F(MenuTest, ItemLayoutAndCaptionCut) {
    MenuExItem item{};
    SetMenuItem(item, 3, 0x1234, std::u16string(60, u'x'));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&item);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 0x34);
    EXPECT_EQ(bytes[5], 0x12);
    EXPECT_EQ(item.caption[38], u'x');
    EXPECT_EQ(item.caption[39], u'\0');
}

TEST_F(MenuTest, ChoosingASubmenuItemPostsItsCommandAndTheUserValue) {
    const QPoint at(100, 100);
    ASSERT_EQ(OpenTwoLevel(&at), 1);
    QWidget* root = OpenMenuPopup(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->pos(), at);
    EXPECT_EQ(root->height(), 3 * 20 + 2);
    EXPECT_GE(root->width(), 130);
    EXPECT_EQ(OpenMenuPopup(1), nullptr);

    Mouse(root, QEvent::MouseMove, QPoint(20, 1 + 2 * 20 + 10));  // over "Keyboard"
    QWidget* sub = OpenMenuPopup(1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->height(), 2 * 20 + 2);
    EXPECT_GE(sub->x(), root->x() + root->width() - 2);

    Click(sub, QPoint(20, 1 + 20 + 10));   // "B"
    EXPECT_EQ(OpenMenuPopup(0), nullptr);  // closed before the owner hears of it
    test::ProcessEvents();
    ASSERT_EQ(owner_.messages.size(), 1u);
    EXPECT_EQ(owner_.messages[0], (test::Received{kMsgMenuChoice, 0x42, 77}));
}

TEST_F(MenuTest, TopLevelChoiceAndCloseMenu) {
    const QPoint at(50, 60);
    ASSERT_EQ(OpenTwoLevel(&at), 1);
    Click(OpenMenuPopup(0), QPoint(20, 1 + 20 + 10));  // "Import profile"
    test::ProcessEvents();
    ASSERT_EQ(owner_.messages.size(), 1u);
    EXPECT_EQ(owner_.messages[0], (test::Received{kMsgMenuChoice, 2, 77}));

    ASSERT_EQ(OpenTwoLevel(&at), 1);
    CloseMenu();
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    test::ProcessEvents();
    EXPECT_EQ(owner_.messages.size(), 1u);
}

TEST_F(MenuTest, TheReleaseOfTheOpeningPressChoosesNothing) {
    ASSERT_EQ(OpenTwoLevel(nullptr), 1);  // opens at the mouse
    QWidget* root = OpenMenuPopup(0);
    ASSERT_NE(root, nullptr);
    Mouse(root, QEvent::MouseButtonRelease, QPoint(20, 10));
    test::ProcessEvents();
    EXPECT_TRUE(owner_.messages.empty());
    EXPECT_NE(OpenMenuPopup(0), nullptr);
}

// Each popup belongs to a window: the top level to the owner's, the submenu to the top level,
// so that the window system places each relative to its parent (the only way on Wayland).
TEST_F(MenuTest, EachPopupIsTheChildOfTheWindowItOpensFrom) {
    const QPoint at(100, 100);
    ASSERT_EQ(OpenTwoLevel(&at), 1);
    QWidget* root = OpenMenuPopup(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parentWidget(), &owner_);
    ASSERT_NE(root->windowHandle(), nullptr);
    EXPECT_EQ(root->windowHandle()->transientParent(), owner_.windowHandle());
    Mouse(root, QEvent::MouseMove, QPoint(20, 1 + 2 * 20 + 10));  // over "Keyboard"
    QWidget* sub = OpenMenuPopup(1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->parentWidget(), root);
    EXPECT_EQ(sub->windowHandle()->transientParent(), root->windowHandle());
}

// Escape closes the submenu, then the menu, also when the keys arrive through the owner's window
// (as on Wayland), whose key filter otherwise swallows Escape.
TEST_F(MenuTest, EscapeClosesTheSubmenuThenTheMenu) {
    SkinDialog dialog;
    dialog.resize(400, 300);
    dialog.show();
    MenuExItem items[3] = {};
    SetMenuItem(items[0], kMenuExTopLevel, 0, u"Keyboard");
    SetMenuItem(items[1], 0, 0x41, u"A");
    SetMenuItem(items[2], kMenuExTopLevel, 2, u"Other");
    const QPoint at = dialog.mapToGlobal(QPoint(20, 20));
    ASSERT_EQ(OpenMenu(&dialog, 130, &at, 0, items, 3), 1);
    Mouse(OpenMenuPopup(0), QEvent::MouseMove, QPoint(20, 11));
    ASSERT_NE(OpenMenuPopup(1), nullptr);

    test::SendKey(&dialog, 1, Qt::Key_Escape, false);
    test::SendKey(&dialog, 1, Qt::Key_Escape, true);
    EXPECT_EQ(OpenMenuPopup(1), nullptr);
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    test::SendKey(&dialog, 1, Qt::Key_Escape, false);
    test::SendKey(&dialog, 1, Qt::Key_Escape, true);
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    // With the menu gone the dialog's filter has Escape again: the dialog stays open.
    test::SendKey(&dialog, 1, Qt::Key_Escape, false);
    EXPECT_TRUE(dialog.isVisible());
    test::ProcessEvents();
    EXPECT_TRUE(owner_.messages.empty());
}

// A menu opened without a position (the profile menu) opens where the press that opened it was:
// the window system may know no pointer position (Wayland), the press always has one.
TEST_F(MenuTest, WithoutAPositionTheMenuOpensWhereThePressWas) {
    QTest::mousePress(&owner_, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    ASSERT_EQ(OpenTwoLevel(nullptr), 1);
    QTest::mouseRelease(&owner_, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    EXPECT_EQ(OpenMenuPopup(0)->pos(), owner_.mapToGlobal(QPoint(40, 30)));
}

TEST_F(MenuTest, APressOutsideClosesTheMenu) {
    const QPoint at(300, 300);
    ASSERT_EQ(OpenTwoLevel(&at), 1);
    Mouse(OpenMenuPopup(0), QEvent::MouseButtonPress, QPoint(-50, -50));
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    test::ProcessEvents();
    EXPECT_TRUE(owner_.messages.empty());
}

TEST_F(MenuTest, KeyboardWalksIntoTheSubmenu) {
    const QPoint at(10, 10);
    ASSERT_EQ(OpenTwoLevel(&at), 1);
    QWidget* root = OpenMenuPopup(0);
    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(OpenMenuPopup(1) ? OpenMenuPopup(1) : root, &e);
    }
    ASSERT_NE(OpenMenuPopup(1), nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(OpenMenuPopup(1), &enter);
    test::ProcessEvents();
    ASSERT_EQ(owner_.messages.size(), 1u);
    EXPECT_EQ(owner_.messages[0].wParam, 0x41u);
}

TEST_F(MenuTest, BadItemsAreSkippedAndNothingOpensWithoutItems) {
    MenuExItem items[3] = {};
    SetMenuItem(items[0], kMenuExTopLevel, 1, u"One");
    SetMenuItem(items[1], 9, 2, u"parent out of range");
    SetMenuItem(items[2], 1, 3, u"parent is not top level");
    const QPoint at(0, 0);
    ASSERT_EQ(OpenMenu(&owner_, 130, &at, 0, items, 3), 1);
    EXPECT_EQ(OpenMenuPopup(0)->height(), 20 + 2);
    EXPECT_EQ(OpenMenu(&owner_, 130, &at, 0, items, 0), 0);
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
}

// A FIFO in place of a menu bitmap: the menu opens at once, without that bitmap.
TEST_F(MenuTest, ABitmapThatIsNoFileIsLeftOutWithoutWaiting) {
    test::TempDir exe;
    std::filesystem::create_directory(exe.path() / "skins");
    const std::filesystem::path fifo = exe.path() / "skins" / "menu_nr.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    platform::SetExeFolder(exe.folder());
    ASSERT_TRUE(LoadMenuLibrary());
    // Should opening wait for the FIFO's writer, writers that come and go end each wait.
    std::atomic<bool> done{false}, released{false};
    std::thread guard([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < deadline) continue;
            released = true;
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    });
    const QPoint at(0, 0);
    const int opened = OpenTwoLevel(&at);
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "opening the menu waited for the FIFO";
    EXPECT_EQ(opened, 1);
    EXPECT_NE(OpenMenuPopup(0), nullptr);
}

// The library keeps the bitmaps it decoded between openings; a bitmap replaced on disk (a skin
// changed while the program runs) shows at the next opening.
TEST_F(MenuTest, ABitmapReplacedOnDiskShowsAtTheNextOpening) {
    test::TempDir exe;
    std::filesystem::create_directory(exe.path() / "skins");
    const std::filesystem::path bitmap = exe.path() / "skins" / "menu_nr.bmp";
    auto paint = [&](Qt::GlobalColor colour) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(colour);
        const std::filesystem::path next = exe.path() / "next.bmp";
        ASSERT_TRUE(image.save(QString::fromStdString(next.string()), "BMP"));
        std::filesystem::rename(next, bitmap);
    };
    auto shown = [&] {
        const QPoint at(0, 0);
        EXPECT_EQ(OpenTwoLevel(&at), 1);
        QWidget* popup = OpenMenuPopup(0);
        if (!popup) return QColor();
        const QColor colour = popup->grab().toImage().pixelColor(4, 10);
        CloseMenu();
        return colour;
    };
    platform::SetExeFolder(exe.folder());
    ASSERT_TRUE(LoadMenuLibrary());
    paint(Qt::red);
    EXPECT_EQ(shown(), QColor(Qt::red));
    EXPECT_EQ(shown(), QColor(Qt::red));
    paint(Qt::blue);
    EXPECT_EQ(shown(), QColor(Qt::blue));
    std::filesystem::remove(bitmap);
    EXPECT_NE(shown(), QColor(Qt::blue));
}

TEST_F(MenuTest, WithoutTheLibraryNothingOpens) {
    ResetMenuLibrary();
    EXPECT_FALSE(MenuLibraryLoaded());
    const QPoint at(0, 0);
    EXPECT_EQ(OpenTwoLevel(&at), 0);
    CloseMenu();  // harmless
    EXPECT_TRUE(LoadMenuLibrary());
}

}  // namespace
}  // namespace velmar
