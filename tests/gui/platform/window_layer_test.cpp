// The window layer: key translation, window messages across threads, the title registry, the
// GUI message box and the single-instance hand-over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/controls/skin_window.h"
#include "gui/platform/gui_message_box.h"
#include "gui/platform/single_instance.h"
#include "gui/platform/virtual_keys.h"
#include "gui/platform/window_handle.h"
#include "gui/platform/window_registry.h"
#include "gui/support/gui_test_support.h"
#include "platform/message_box.h"

namespace velmar {
namespace {

using test::Received;
using test::RecordingWindow;

// Each case feeds a native scan code as an XKB keycode, the evdev code plus 8, with
// Qt::Key_unknown so that only the scan code can decide the key. Left and right modifiers share a
// generic vk, and SideSpecificKey separates them using keyData. For example, 29 and 97 both give
// VK_CONTROL, but only 97 comes out as VK_RCONTROL. The Windows keys are already sided, and both
// Enter keys, 28 and 96, stay VK_RETURN.
TEST(KeyTranslation, ScanCodesGiveVirtualKeysAndSides) {
    struct Case {
        int evdev;
        uint32_t vk;
        uint32_t sideKey;
    };
    const Case cases[] = {
        {29, VK_CONTROL, VK_CONTROL},
        {97, VK_CONTROL, VK_RCONTROL},
        {42, VK_SHIFT, VK_SHIFT},
        {54, VK_SHIFT, VK_RSHIFT},
        {56, VK_MENU, VK_MENU},
        {100, VK_MENU, VK_RMENU},
        {125, VK_LWIN, VK_LWIN},
        {126, VK_RWIN, VK_RWIN},
        {30, 'A', 'A'},
        {11, '0', '0'},
        {28, VK_RETURN, VK_RETURN},
        {96, VK_RETURN, VK_RETURN},
        {59, VK_F1, VK_F1},
        {88, 0x7B, 0x7B},
        {12, 0xBD, 0xBD},
        {103, 0x26, 0x26},
        {111, 0x2E, 0x2E},
        {57, VK_SPACE, VK_SPACE},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                        static_cast<quint32>(c.evdev + 8), 0, 0);
        auto key = TranslateKeyEvent(event);
        // ASSERT ends the case before key is dereferenced if the translation gives nothing, and
        // the scan code is streamed so a failure names its case.
        ASSERT_TRUE(key) << c.evdev;
        EXPECT_EQ(key->vk, c.vk) << c.evdev;
        EXPECT_EQ(SideSpecificKey(key->vk, key->keyData), c.sideKey) << c.evdev;
    }
}

// The keyData for A traces as follows: the low word is the repeat count 1, and 0x1E in the third
// byte is 30, the scan code passed in. The release adds the two top bits, 0xC0000000, that a
// key-up carries.
TEST(KeyTranslation, MessagesAndKeyDataFollowWindows) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0);
    auto down = TranslateKeyEvent(press);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->message, WM_KEYDOWN);
    EXPECT_EQ(down->keyData, 0x001E0001u);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0);
    auto up = TranslateKeyEvent(release);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->message, WM_KEYUP);
    EXPECT_EQ(up->keyData, 0xC01E0001u);

    // Alt and keys held with Alt are system keys.
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 56 + 8, 0, 0);
    EXPECT_EQ(TranslateKeyEvent(alt)->message, WM_SYSKEYDOWN);
    QKeyEvent altF(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, 33 + 8, 0, 0);
    EXPECT_EQ(TranslateKeyEvent(altF)->message, WM_SYSKEYDOWN);

    // A held key repeats its press only.
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0, QString(),
                       true);
    EXPECT_FALSE(TranslateKeyEvent(repeatUp));

    // Keypad 7 with Num Lock off is Home, but not the extended Home key.
    QKeyEvent padHome(QEvent::KeyPress, Qt::Key_Home, Qt::KeypadModifier, 71 + 8, 0, 0);
    auto home = TranslateKeyEvent(padHome);
    EXPECT_EQ(home->vk, 0x24u);
    EXPECT_FALSE(home->keyData & kKeyDataExtended);
    // The same scan code 71 with Qt::Key_7 yields 0x67 instead of 0x24, so on the keypad the Qt
    // key picks the meaning where the scan code alone cannot.
    QKeyEvent pad7(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, 71 + 8, 0, 0);
    EXPECT_EQ(TranslateKeyEvent(pad7)->vk, 0x67u);
}

// These events carry no native scan code, so the vk comes from the Qt key and its modifiers. The
// shifted Qt::Key_Exclam maps back to the '1' key, and KeypadModifier moves digit 5 to 0x65 rather
// than '5'.
TEST(KeyTranslation, EventsWithoutScanCodeFallBackToTheQtKey) {
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        uint32_t vk;
    };
    const Case cases[] = {{Qt::Key_Q, Qt::NoModifier, 'Q'},
                          {Qt::Key_Exclam, Qt::ShiftModifier, '1'},
                          {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE},
                          {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
                          {Qt::Key_5, Qt::KeypadModifier, 0x65},
                          {Qt::Key_F12, Qt::NoModifier, 0x7B},
                          {Qt::Key_Slash, Qt::NoModifier, 0xBF}};
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.qtKey, c.mods);
        auto key = TranslateKeyEvent(event);
        ASSERT_TRUE(key) << c.qtKey;
        EXPECT_EQ(key->vk, c.vk) << c.qtKey;
    }
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    // With neither a scan code nor a known Qt key there is nothing to translate, so the result is
    // empty.
    EXPECT_FALSE(TranslateKeyEvent(unknown));
}

// All 50 posts are made and the worker is joined before events are processed, so the check shows
// that posts from another thread arrive when the window's thread handles events, in posting order
// by wParam.
TEST(WindowMessages, PostedFromAnyThreadArriveOnTheWindowInOrder) {
    RecordingWindow window;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            PostMessage(&window, 1067, static_cast<uintptr_t>(i), 0);
    });
    worker.join();
    test::ProcessEvents();
    ASSERT_EQ(window.messages.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(window.messages[i].wParam, static_cast<uintptr_t>(i));
    // SendMessage returns the window's answer, 7 here, and the call is recorded as the last
    // message; with a null window it returns 0.
    EXPECT_EQ(SendMessage(&window, 2027, 1, 2), 7);
    EXPECT_EQ(window.messages.back(), (Received{2027, 1, 2}));
    EXPECT_EQ(SendMessage(nullptr, 1, 0, 0), 0);
}

TEST(WindowHandles, DeviceLinkMessagesReachTheWindowOnItsThreadUntilItIsGone) {
    auto* window = new RecordingWindow;
    const platform::WindowHandle handle = platform::AttachWindowHandle(window);
    // Attaching the same window again gives back the same handle rather than a second one.
    EXPECT_EQ(platform::AttachWindowHandle(window), handle);
    // Only the handle, a plain value, crosses to the worker, never the window pointer.
    std::thread worker([handle] {
        for (uintptr_t i = 1; i <= 3; ++i)
            platform::PostMessage(handle, 2027, i, 0);
    });
    worker.join();
    test::ProcessEvents();
    ASSERT_EQ(window->messages.size(), 3u);
    EXPECT_EQ(window->messages[2], (Received{2027, 3, 0}));

    platform::PostMessage(handle, 2027, 9, 0);  // under way while the window goes
    // ProcessEvents after the delete handles the queued post with no window left; afterwards
    // IsWindow is false for the handle and further posts report failure.
    delete window;
    test::ProcessEvents();
    EXPECT_FALSE(platform::IsWindow(handle));
    EXPECT_FALSE(platform::PostMessage(handle, 2027, 10, 0));
}

TEST(WindowRegistry, FindsDialogsByTitleFromAWorkerAndForgetsDestroyedOnes) {
    auto* dlg = new SkinDialog;
    dlg->setWindowTitle(QStringLiteral("MyProgressDlg.."));
    // The title is registered as soon as it is set, before any show, and the lookup returns the
    // dialog itself.
    EXPECT_EQ(platform::FindWindowByTitle(u"MyProgressDlg..").data(), dlg);
    EXPECT_TRUE(platform::IsTopLevelWindow(dlg));

    std::atomic<bool> posted{false};
    // The post is made from a worker and returns true once the title matches a window; the
    // WM_CLOSE waits until events are processed after show.
    std::thread worker(
        [&] { posted = platform::PostToWindowByTitle(u"MyProgressDlg..", WM_CLOSE, 0, 0); });
    worker.join();
    EXPECT_TRUE(posted);
    dlg->show();
    test::ProcessEvents();  // WM_CLOSE ends the dialog
    EXPECT_FALSE(dlg->isVisible());
    // Ending the dialog by WM_CLOSE counts as a cancel, so result() is IDCANCEL.
    EXPECT_EQ(dlg->result(), IDCANCEL);

    // Renaming drops the old title from the registry, and deleting drops the new one, so a later
    // post by that title finds nothing and returns false.
    dlg->setWindowTitle(QStringLiteral("renamed"));
    EXPECT_FALSE(platform::FindWindowByTitle(u"MyProgressDlg.."));
    delete dlg;
    EXPECT_FALSE(platform::FindWindowByTitle(u"renamed"));
    EXPECT_FALSE(platform::PostToWindowByTitle(u"renamed", WM_CLOSE, 0, 0));
}

TEST(SkinDialogKeys, EnterEscapeSpaceAndF1NeverCloseAWindow) {
    SkinDialog dlg;
    dlg.resize(200, 100);
    dlg.show();
    // Each key is sent by scan code as a press and then a release: Enter 28, Escape 1, Space 57
    // and F1 59. A result of 0 afterwards means the dialog was never ended with any code.
    for (auto [evdev, qtKey] : {std::pair{28, int(Qt::Key_Return)},
                                {1, Qt::Key_Escape},
                                {57, Qt::Key_Space},
                                {59, Qt::Key_F1}}) {
        test::SendKey(&dlg, evdev, qtKey, false);
        test::SendKey(&dlg, evdev, qtKey, true);
    }
    test::ProcessEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
}

// ShowMessageBox is called on a worker and blocks that worker until the box, created on the GUI
// thread, is closed.
TEST(GuiMessageBox, AWorkerWaitsForTheBoxShownOnTheUserInterfaceThread) {
    platform::InstallGuiMessageBox();
    std::atomic<bool> returned{false};
    QString seenText, seenTitle;
    bool onGuiThread = false;
    // Closes the box once it shows, noting what it said and where it ran.
    QTimer closer;
    // The timer fires every 10 ms on the GUI thread and returns early until a QMessageBox is the
    // active modal widget, so Ok is clicked only once the box is up.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenText = box->text();
        seenTitle = box->windowTitle();
        onGuiThread = box->thread() == QApplication::instance()->thread();
        EXPECT_FALSE(returned.load());  // the worker is still waiting
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    std::thread worker([&] {
        platform::ShowMessageBox(u"   Update settings failed!      ", u"Error",
                                 platform::MessageIcon::Error);
        returned = true;
    });
    // The 5000 ms limit bounds the wait in case the box never shows or is never closed.
    EXPECT_TRUE(test::WaitUntil([&] { return returned.load(); }, 5000));
    worker.join();
    // The GUI handler installed above is replaced by an empty one before the checks run.
    platform::SetMessageBoxHandler({});
    // The leading and trailing blanks survive, so the box shows the text unchanged.
    EXPECT_EQ(seenText, QStringLiteral("   Update settings failed!      "));
    EXPECT_EQ(seenTitle, QStringLiteral("Error"));
    EXPECT_TRUE(onGuiThread);
}

// Each test points XDG_RUNTIME_DIR at a fresh temporary directory, so the guard's runtime files
// start out absent, and the previous value is put back afterwards.
class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = qEnvironmentVariable("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir_.path().string().c_str());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous_.toUtf8()); }
    test::TempDir dir_;
    QString previous_;
};

TEST_F(SingleInstanceTest, SecondCopyFindsTheLockAndBringsTheFirstWindowUp) {
    RecordingWindow window;
    // The first copy's window is registered under the same title that Listen and SendToFirstCopy
    // name, non-ASCII characters included.
    platform::RegisterTopLevelWindow(&window, u"Velmar Mouse / Ünïcode");

    platform::SingleInstanceGuard first;
    // Create takes the named lock, so a second guard's Create fails and its AlreadyExisted reports
    // that a holder exists.
    ASSERT_TRUE(first.Create(u"VELMAR_CALVORA_MUTEX"));
    EXPECT_FALSE(first.AlreadyExisted());
    ASSERT_TRUE(first.Listen(u"Velmar Mouse / Ünïcode"));

    platform::SingleInstanceGuard second;
    EXPECT_FALSE(second.Create(u"VELMAR_CALVORA_MUTEX"));
    EXPECT_TRUE(second.AlreadyExisted());

    // The second copy talks from another thread here, as it would from another process.
    std::atomic<bool> sent{false};
    std::thread other([&] {
        sent = platform::SingleInstanceGuard::SendToFirstCopy(u"Velmar Mouse / Ünïcode",
                                                              kMsgTrayNotify, 0, WM_LBUTTONDBLCLK);
    });
    // The test waits for the message to reach the window; exactly one must arrive, with wParam and
    // lParam as sent.
    EXPECT_TRUE(test::WaitUntil([&] { return !window.messages.empty(); }));
    other.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], (Received{kMsgTrayNotify, 0, WM_LBUTTONDBLCLK}));
    platform::UnregisterTopLevelWindow(&window);

    // The lock goes with the first copy: the next start is a first copy again.
    first.Close();
    second.Close();
    platform::SingleInstanceGuard third;
    EXPECT_TRUE(third.Create(u"VELMAR_CALVORA_MUTEX"));
}

// Of the two messages sent, WM_CLOSE first, only the tray notification may reach the window.
TEST_F(SingleInstanceTest, OnlyTheTrayNotificationIsHandedOn) {
    RecordingWindow window;
    platform::RegisterTopLevelWindow(&window, u"Velmar");
    platform::SingleInstanceGuard first;
    ASSERT_TRUE(first.Create(u"m"));
    ASSERT_TRUE(first.Listen(u"Velmar"));
    std::thread other([] {
        platform::SingleInstanceGuard::SendToFirstCopy(u"Velmar", WM_CLOSE, 0, 0);
        platform::SingleInstanceGuard::SendToFirstCopy(u"Velmar", kMsgTrayNotify, 0, 517);
    });
    EXPECT_TRUE(test::WaitUntil([&] { return !window.messages.empty(); }));
    other.join();
    // An always-false condition serves as a 100 ms pause, letting a late WM_CLOSE arrive so that
    // the count of one would catch it.
    test::WaitUntil([] { return false; }, 100);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].msg, kMsgTrayNotify);
    platform::UnregisterTopLevelWindow(&window);
}

TEST_F(SingleInstanceTest, TheSocketIsPrivateReplacesAStaleOneAndGoesWithTheFirstCopy) {
    const QByteArray path = QFile::encodeName(platform::SingleInstanceGuard::ServerPath(u"Velmar"));
    // A regular file already sits at the socket path, as a crashed copy would leave it, and Listen
    // must still succeed and put a socket there.
    std::ofstream(path.constData()) << "left by a copy that crashed";
    {
        platform::SingleInstanceGuard first;
        ASSERT_TRUE(first.Create(u"m"));
        ASSERT_TRUE(first.Listen(u"Velmar"));
        struct stat st {};
        ASSERT_EQ(stat(path.constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Only the owner may read and write the socket: its permission bits are 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Leaving the block destroys the guard, which removes the socket, so nothing remains at the
    // path and a send finds no first copy.
    struct stat st {};
    EXPECT_NE(stat(path.constData(), &st), 0);
    EXPECT_FALSE(platform::SingleInstanceGuard::SendToFirstCopy(u"Velmar", kMsgTrayNotify, 0, 515));
}

TEST_F(SingleInstanceTest, LinesAreReadWholeAndAnythingElseIsDropped) {
    RecordingWindow window;
    platform::RegisterTopLevelWindow(&window, u"Velmar");
    platform::SingleInstanceGuard first;
    ASSERT_TRUE(first.Create(u"m"));
    ASSERT_TRUE(first.Listen(u"Velmar"));
    const std::string path =
        QFile::encodeName(platform::SingleInstanceGuard::ServerPath(u"Velmar")).toStdString();
    // Each call connects a fresh stream socket to the first copy's path, copying sun_path with
    // room kept for its terminating zero.
    auto connect = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // Writes the parts on one connection, letting the first copy read between them.
    auto send = [&](const std::vector<std::string>& parts) {
        const int fd = connect();
        for (const std::string& part : parts) {
            EXPECT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
            // A 30 ms pause after each part lets the first copy read the parts separately, so a
            // line split across reads is exercised.
            test::WaitUntil([] { return false; }, 30);
        }
        close(fd);
    };
    // Traced: the two parts join into "1132 0 515", which is accepted. "1132 0 garbage" and the
    // empty line are dropped, "1132 0 517" is accepted, and "1132 0 51" has no newline before
    // close, so it is dropped.
    send({"1132 0 5", "15\n1132 0 garbage\n\n1132 0 517\n1132 0 51"});  // the last is cut off
    // The line of 100 sevens is dropped as too long and reading resumes at the next line, where
    // "1132 0 515 " is accepted despite its trailing blank.
    send({std::string(100, '7') + "\n1132 0 515 \n"});  // a line too long, then a good one
    // Both lines are dropped: one has a double blank, and the other starts with 2027, which is not
    // the tray's message.
    send({"1132 0  517\n2027 1 0\n"});                  // two blanks; not the tray's message
    test::WaitUntil([&] { return window.messages.size() >= 3; }, 1000);
    test::WaitUntil([] { return false; }, 100);
    // Only lines starting with 1132 arrive, as kMsgTrayNotify with the sent wParam and lParam, in
    // sending order.
    const std::vector<Received> expected = {
        {kMsgTrayNotify, 0, 515}, {kMsgTrayNotify, 0, 517}, {kMsgTrayNotify, 0, 515}};
    EXPECT_EQ(window.messages, expected);

    // A peer that sends more than a line could hold without ending it is let go.
    const int fd = connect();
    const std::string endless(200, 'x');
    EXPECT_EQ(::send(fd, endless.data(), endless.size(), MSG_NOSIGNAL), ssize_t(endless.size()));
    char byte;
    // A recv returning 0 means the first copy closed its end after the 200 bytes with no newline.
    EXPECT_TRUE(test::WaitUntil([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }));
    close(fd);
    platform::UnregisterTopLevelWindow(&window);
}

TEST_F(SingleInstanceTest, NoFirstCopyListeningMeansNothingIsSent) {
    // With no listener under the name, the send returns false.
    EXPECT_FALSE(platform::SingleInstanceGuard::SendToFirstCopy(u"nobody", kMsgTrayNotify, 0,
                                                                WM_LBUTTONDBLCLK));
}

TEST(SafeFileName, KeepsPlainNamesAndEncodesTheRest) {
    EXPECT_EQ(platform::SafeFileName(u"VELMAR_CALVORA_MUTEX"),
              QStringLiteral("VELMAR_CALVORA_MUTEX"));
    // '/' and ' ' become %2f and %20, lowercase hex of their codes, so the result stays a single
    // path component.
    EXPECT_EQ(platform::SafeFileName(u"a/b c"), QStringLiteral("a%2fb%20c"));
    // A leading dot is encoded so that ".." cannot name the parent directory, while the second dot
    // stays.
    EXPECT_EQ(platform::SafeFileName(u".."), QStringLiteral("%2e."));
    // A 200-character name is cut to at most 48 characters, yet 200 and 201 x's still give
    // different names.
    const QString longName = platform::SafeFileName(std::u16string(200, u'x'));
    EXPECT_LE(longName.size(), 48);
    EXPECT_NE(longName, platform::SafeFileName(std::u16string(201, u'x')));
}

}  // namespace
}  // namespace velmar
