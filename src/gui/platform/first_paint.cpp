#include "gui/platform/first_paint.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

namespace velmar::platform {

int TakeSocketFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return -1;
    const std::string text = value;
    unsetenv(variable);
    int fd = -1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, fd);
    struct stat st {};
    // Only a socket: a stray number must not make the program write into a file or a terminal,
    // and a socket can be written without the risk of SIGPIPE.
    if (text.empty() || error != std::errc() || stop != end || fd <= STDERR_FILENO ||
        fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        qWarning("%s=%s does not name an open socket; ignored", variable, text.c_str());
        return -1;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

namespace {
std::atomic<int> g_taken{-1};  // taken by TakePaintedSocket, not yet claimed by a notice
}  // namespace

void TakePaintedSocket() {
    const int fd = TakeSocketFromEnvironment(kPaintedFdVariable);
    if (fd < 0) return;
    if (const int earlier = g_taken.exchange(fd); earlier >= 0) close(earlier);
}

FirstPaintNotice::FirstPaintNotice() : fd_(g_taken.exchange(-1)) {
    if (fd_ < 0) fd_ = TakeSocketFromEnvironment(kPaintedFdVariable);
}

FirstPaintNotice::~FirstPaintNotice() {
    if (window_) window_->removeEventFilter(this);
    if (fd_ >= 0) close(fd_);
}

void FirstPaintNotice::Watch(QWidget* window) {
    if (fd_ < 0 || !window || window_) return;
    window_ = window;
    window->installEventFilter(this);
}

bool FirstPaintNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Paint) {
        window_->removeEventFilter(this);
        window_ = nullptr;
        // The window and its children paint in one pass; the notice goes out once it has ended
        // and the frame has been handed to the window system.
        QMetaObject::invokeMethod(this, &FirstPaintNotice::Send, Qt::QueuedConnection);
    }
    return false;
}

void FirstPaintNotice::Send() {
    if (fd_ < 0) return;
    const char painted = 'P';
    while (send(fd_, &painted, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    close(fd_);
    fd_ = -1;
}

}  // namespace velmar::platform
