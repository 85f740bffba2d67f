#include "gui/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cstring>
#include <list>
#include <optional>

#include "gui/platform/message_event.h"
#include "gui/platform/window_registry.h"
#include "platform/log.h"

namespace velmar::platform {

QString RuntimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

QString SafeFileName(const std::u16string& name) {
    const QByteArray utf8 = QString::fromStdU16String(name).toUtf8();
    QString out;
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '_' || (u == '.' && !out.isEmpty()))
            out += QChar(u);
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QChar('0'));
    }
    // Socket paths are limited to 107 bytes: keep names short and still distinct.
    if (out.size() > 48) {
        const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
        out = out.left(32) + QChar('~') + QString::fromLatin1(hash.left(12));
    }
    return out;
}

QString SingleInstanceGuard::ServerPath(const std::u16string& title) {
    return RuntimeFolder() + QStringLiteral("/velmar-") + SafeFileName(title) +
           QStringLiteral(".sock");
}

QString SingleInstanceGuard::LockPath(const std::u16string& mutexName) {
    return RuntimeFolder() + QChar('/') + SafeFileName(mutexName) + QStringLiteral(".lock");
}

namespace {
// A line is "msg wParam lParam"; longer lines than this are not messages.
constexpr qsizetype kMaxLine = 64;

std::optional<sockaddr_un> SocketAddress(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}
}  // namespace

// The listening socket and the connections of second copies, each read a line at a time.
struct SingleInstanceGuard::Server {
    struct Connection {
        int fd;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray pending;
    };

    std::u16string title;
    QByteArray path;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::list<Connection> connections;

    ~Server() {
        notifier.reset();
        for (Connection& c : connections) {
            c.notifier.reset();
            ::close(c.fd);
        }
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
        }
    }

    void Accept() {
        int client;
        while ((client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            Connection& c = connections.emplace_back(Connection{
                client, std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read), {}});
            auto it = std::prev(connections.end());
            QObject::connect(c.notifier.get(), &QSocketNotifier::activated, c.notifier.get(),
                             [this, it] { Read(it); });
        }
    }

    void Read(std::list<Connection>::iterator it) {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(it->fd, buffer, sizeof buffer)) > 0)
            it->pending.append(buffer, n);
        for (qsizetype end; (end = it->pending.indexOf('\n')) >= 0;) {
            const QByteArray line = it->pending.left(end);
            it->pending.remove(0, end + 1);
            if (line.size() < kMaxLine) Deliver(line);
        }
        // The other end closed, failed, or sends no line a message could be: done with it.
        const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
        if (ended || it->pending.size() >= kMaxLine) {
            // The notifier is inside its own signal: it goes once that has returned.
            it->notifier->setEnabled(false);
            it->notifier.release()->deleteLater();
            ::close(it->fd);
            connections.erase(it);
        }
    }

    void Deliver(const QByteArray& line) const {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 3) return;
        bool ok1 = false, ok2 = false, ok3 = false;
        const uint msg = parts[0].toUInt(&ok1);
        const qulonglong w = parts[1].toULongLong(&ok2);
        const qlonglong l = parts[2].toLongLong(&ok3);
        if (!ok1 || !ok2 || !ok3 || msg != kMsgTrayNotify) return;
        PostToWindowByTitle(title, msg, static_cast<uintptr_t>(w), static_cast<intptr_t>(l));
    }
};

SingleInstanceGuard::SingleInstanceGuard() = default;

SingleInstanceGuard::~SingleInstanceGuard() {
    Close();
}

bool SingleInstanceGuard::Create(const std::u16string& mutexName) {
    Close();
    const QByteArray path = QFile::encodeName(LockPath(mutexName));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        Log("Create lock err=%d", errno);
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        alreadyExisted_ = (errno == EWOULDBLOCK);
        if (!alreadyExisted_) Log("Lock err=%d", errno);
        return false;  // the handle stays open, as a second copy's does until it ends
    }
    return true;
}

void SingleInstanceGuard::Close() {
    server_.reset();
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    fd_ = -1;
    alreadyExisted_ = false;
}

bool SingleInstanceGuard::Listen(const std::u16string& title) {
    server_.reset();
    const QString path = ServerPath(title);
    const std::optional<sockaddr_un> address = SocketAddress(path);
    auto server = std::make_unique<Server>();
    server->title = title;
    server->path = QFile::encodeName(path);
    if (!address) {
        Log("Listen err=path too long: %s", server->path.constData());
        return false;
    }
    // Holding the lock proves that no other copy runs: a socket left by a crashed copy goes.
    ::unlink(server->path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        Log("Listen err=%d", errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    server->fd = fd;
    // Only the user may connect, even where the runtime folder is shared.
    if (::chmod(server->path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        Log("Listen err=%d", errno);
        return false;
    }
    server->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Server* raw = server.get();
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, raw->notifier.get(),
                     [raw] { raw->Accept(); });
    server_ = std::move(server);
    return true;
}

bool SingleInstanceGuard::SendToFirstCopy(const std::u16string& title, uint32_t msg,
                                          uintptr_t wParam, intptr_t lParam) {
    const std::optional<sockaddr_un> address = SocketAddress(ServerPath(title));
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Sends and receives on a local socket never wait long; a stuck first copy must not hold
    // this one for good.
    const timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
        const QByteArray line = QByteArray::number(msg) + ' ' +
                                QByteArray::number(static_cast<qulonglong>(wParam)) + ' ' +
                                QByteArray::number(static_cast<qlonglong>(lParam)) + '\n';
        sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
    }
    ::close(fd);
    return sent;
}

}  // namespace velmar::platform
