#include "gui/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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
    const QString path = ServerPath(title);
    // Holding the lock proves that no other copy runs: a socket left by a crashed copy goes.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        Log("Listen err=%s", server_->errorString().toUtf8().constData());
        server_.reset();
        return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, title] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, title] {
                while (socket->canReadLine()) {
                    const QList<QByteArray> parts = socket->readLine(64).trimmed().split(' ');
                    if (parts.size() != 3) continue;
                    bool ok1 = false, ok2 = false, ok3 = false;
                    const uint msg = parts[0].toUInt(&ok1);
                    const qulonglong w = parts[1].toULongLong(&ok2);
                    const qlonglong l = parts[2].toLongLong(&ok3);
                    if (!ok1 || !ok2 || !ok3 || msg != kMsgTrayNotify) continue;
                    PostToWindowByTitle(title, msg, static_cast<uintptr_t>(w),
                                        static_cast<intptr_t>(l));
                }
            });
        }
    });
    return true;
}

bool SingleInstanceGuard::SendToFirstCopy(const std::u16string& title, uint32_t msg,
                                          uintptr_t wParam, intptr_t lParam) {
    QLocalSocket socket;
    socket.connectToServer(ServerPath(title));
    if (!socket.waitForConnected(2000)) return false;
    const QByteArray line = QByteArray::number(msg) + ' ' +
                            QByteArray::number(static_cast<qulonglong>(wParam)) + ' ' +
                            QByteArray::number(static_cast<qlonglong>(lParam)) + '\n';
    socket.write(line);
    const bool sent = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return sent;
}

}  // namespace velmar::platform
