// The hooks through which whoever started the program learns of its first paint and asks it to
// quit: the socket named in VELMAR_PAINTED_FD and the quit signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/platform/first_paint.h"
#include "gui/platform/quit_signals.h"
#include "gui/support/gui_test_support.h"

namespace velmar {
namespace {

// A connected pair of sockets, closed at the end of the test.
struct SocketPair {
    int ours = -1, theirs = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~SocketPair() {
        close(ours);
        if (theirs >= 0) close(theirs);
    }
    // What arrived, until the other end was closed or nothing more came.
    std::string Received() const {
        std::string got;
        char buffer[16];
        ssize_t n;
        while ((n = recv(ours, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, size_t(n));
        return got;
    }
    bool TheirsClosed() const {
        char byte;
        return recv(ours, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(PaintedSocket, OnlyAnOpenSocketBeyondTheStandardStreamsIsTaken) {
    SocketPair sockets;
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string socketFd = std::to_string(sockets.theirs);
    const std::string fileFd = std::to_string(fileno(file));
    const std::string trailing = socketFd + "x";
    struct Case {
        const char* name;
        const char* value;  // nullptr: unset
        int expected;
    };
    const Case cases[] = {
        {"unset", nullptr, -1},
        {"empty", "", -1},
        {"not a number", "abc", -1},
        {"trailing text", trailing.c_str(), -1},
        {"negative", "-4", -1},
        {"standard error", "2", -1},
        {"closed", "987", -1},
        {"a file", fileFd.c_str(), -1},
        {"the socket", socketFd.c_str(), sockets.theirs},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("VELMAR_TEST_FD", c.value, 1);
        else
            unsetenv("VELMAR_TEST_FD");
        EXPECT_EQ(platform::TakeSocketFromEnvironment("VELMAR_TEST_FD"), c.expected) << c.name;
        EXPECT_EQ(std::getenv("VELMAR_TEST_FD"), nullptr) << c.name;
    }
    EXPECT_EQ(fcntl(sockets.theirs, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    fclose(file);
}

TEST(PaintedSocket, OneByteAfterTheFirstPaintThenClosed) {
    SocketPair sockets;
    setenv(platform::kPaintedFdVariable, std::to_string(sockets.theirs).c_str(), 1);
    QWidget window;
    window.resize(200, 100);
    {
        platform::FirstPaintNotice notice;
        sockets.theirs = -1;  // the notice owns it now
        ASSERT_TRUE(notice.Armed());
        EXPECT_EQ(std::getenv(platform::kPaintedFdVariable), nullptr);
        notice.Watch(&window);
        test::ProcessEvents();
        EXPECT_EQ(sockets.Received(), "");  // not shown, not painted
        window.show();
        std::string got;
        EXPECT_TRUE(test::WaitUntil([&] { return !(got += sockets.Received()).empty(); }));
        EXPECT_EQ(got, "P");
        EXPECT_TRUE(sockets.TheirsClosed());
        window.update();  // later paints tell nothing more
        test::ProcessEvents();
        EXPECT_FALSE(notice.Armed());
    }
}

TEST(PaintedSocket, TakenAtTheStartThenClaimedByOneNotice) {
    SocketPair sockets;
    setenv(platform::kPaintedFdVariable, std::to_string(sockets.theirs).c_str(), 1);
    platform::TakePaintedSocket();
    EXPECT_EQ(std::getenv(platform::kPaintedFdVariable), nullptr);
    {
        platform::FirstPaintNotice first;
        platform::FirstPaintNotice second;
        EXPECT_TRUE(first.Armed());
        EXPECT_FALSE(second.Armed());
        sockets.theirs = -1;  // the first notice owns it now
    }
    EXPECT_TRUE(sockets.TheirsClosed());  // ended without a paint: closed, nothing sent
}

// A window that goes before it ever painted (one that started hidden in the tray and was told
// to quit) leaves the notice nothing to undo: it ends without a byte, touching no freed window.
TEST(PaintedSocket, AWindowGoneBeforeItsFirstPaintEndsTheWatch) {
    SocketPair sockets;
    setenv(platform::kPaintedFdVariable, std::to_string(sockets.theirs).c_str(), 1);
    {
        platform::FirstPaintNotice notice;
        sockets.theirs = -1;
        ASSERT_TRUE(notice.Armed());
        {
            QWidget window;
            notice.Watch(&window);
            test::ProcessEvents();
        }
        EXPECT_EQ(sockets.Received(), "");
    }
    EXPECT_TRUE(sockets.TheirsClosed());
}

TEST(PaintedSocket, WithoutTheVariableNothingIsWatched) {
    unsetenv(platform::kPaintedFdVariable);
    platform::FirstPaintNotice notice;
    EXPECT_FALSE(notice.Armed());
    QWidget window;
    notice.Watch(&window);  // harmless
    window.show();
    test::ProcessEvents();
}

// The disposition of a signal, as a handler address (SIG_DFL, SIG_IGN or a function).
void (*Disposition(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(QuitSignals, SignalCallsTheHandlerOnceThenActsAsBeforeAgain) {
    // Stand-ins for the program's previous dispositions, so that a fault cannot end the tests.
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    for (int sig : {SIGTERM, SIGINT}) {
        int quits = 0;
        {
            platform::QuitSignals quit([&] { ++quits; });
            ASSERT_TRUE(quit.Active());
            EXPECT_NE(Disposition(sig), SIG_IGN);
            raise(sig);
            EXPECT_TRUE(test::WaitUntil([&] { return quits > 0; })) << sig;
            test::ProcessEvents();
            EXPECT_EQ(quits, 1) << sig;
            // A second signal would end the program the usual way.
            EXPECT_EQ(Disposition(sig), SIG_DFL) << sig;
        }
        EXPECT_EQ(Disposition(SIGTERM), SIG_IGN);
        EXPECT_EQ(Disposition(SIGINT), SIG_IGN);
    }
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

TEST(QuitSignals, OneOwnerAtATime) {
    signal(SIGTERM, SIG_IGN);
    int first = 0, second = 0;
    {
        platform::QuitSignals a([&] { ++first; });
        platform::QuitSignals b([&] { ++second; });
        EXPECT_TRUE(a.Active());
        EXPECT_FALSE(b.Active());
        raise(SIGTERM);
        EXPECT_TRUE(test::WaitUntil([&] { return first > 0; }));
        EXPECT_EQ(second, 0);
    }
    EXPECT_EQ(Disposition(SIGTERM), SIG_IGN);
    signal(SIGTERM, SIG_DFL);
}

// A dialog waiting for an answer, inside another: both are cancelled, the inner one first, so a
// quit request reaches the loop beneath them.
TEST(QuitSignals, ModalDialogsAreCancelledForAQuit) {
    QDialog outer, inner(&outer);
    std::vector<std::string> order;
    int cancelled = -1;
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [&] {
            signal(SIGTERM, SIG_IGN);
            platform::QuitSignals quit([&] { cancelled = platform::CancelModalDialogs(); });
            raise(SIGTERM);
            test::WaitUntil([&] { return cancelled >= 0; });
            signal(SIGTERM, SIG_DFL);
        });
        order.push_back(inner.exec() == QDialog::Rejected ? "inner" : "inner answered");
    });
    order.push_back(outer.exec() == QDialog::Rejected ? "outer" : "outer answered");
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(platform::CancelModalDialogs(), 0);  // none left
}

}  // namespace
}  // namespace velmar
