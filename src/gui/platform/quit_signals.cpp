#include "gui/platform/quit_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>

namespace velmar::platform {

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT};

// The handler can only write to a pipe; the notifier on its other end does the rest on the
// user-interface thread.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
struct sigaction g_previous[std::size(kSignals)];

void OnSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const int fd = g_writeFd.load();
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}
}  // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {
    if (g_readFd >= 0) return;  // another object has them
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next signal takes the default action, so a stuck shut-down can still
    // be ended the usual way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::Drain);
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    notifier_.reset();
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    const int writeFd = g_writeFd.exchange(-1);
    close(writeFd);
    close(g_readFd);
    g_readFd = -1;
}

void QuitSignals::Drain() {
    char bytes[16];
    bool any = false;
    ssize_t n;
    while ((n = read(g_readFd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
        any = any || n > 0;
    if (any && onQuit_) onQuit_();
}

int CancelModalDialogs() {
    int cancelled = 0;
    // Each dialog's own loop ends when control comes back to it; the outer ones end after the
    // inner ones, in the order they were opened.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
            ++cancelled;
        }
    }
    return cancelled;
}

}  // namespace velmar::platform
