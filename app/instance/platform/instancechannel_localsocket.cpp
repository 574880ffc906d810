#include "app/instance/platform/instancechannel.h"

#include "app/core/appid.h"
#include "app/instance/platform/instancerequest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelorin::platform {

namespace {

// How long a later start keeps knocking while the running instance is still opening its socket.
constexpr int kConnectPatienceMs = 3000;

// The running instance holds an exclusive flock on the lock file for as long as it lives. The
// kernel drops it with the process, however that ends, so a killed instance never keeps the
// next one out; the socket file it leaves behind is removed by whoever holds the lock next.
class LocalSocketInstanceChannel final : public InstanceChannel
{
public:
    explicit LocalSocketInstanceChannel(const QString &folder)
        : lockPath(QDir(folder).filePath(appId() + QStringLiteral(".lock")))
        , socketPath(QDir(folder).filePath(appId() + QStringLiteral(".socket")))
    {
        connect(&server, &QLocalServer::newConnection, this, &LocalSocketInstanceChannel::onNewConnection);
    }

    ~LocalSocketInstanceChannel() override
    {
        server.close(); // removes the socket file
        // The lock file stays: removing it would let a third start lock a new file while a
        // second still waits on the old one.
        if (lockFd >= 0)
            ::close(lockFd);
    }

    Claim claim() override
    {
        if (server.isListening())
            return Claim::Owned;
        switch (tryLock()) {
        case LockState::Taken:
            return Claim::HeldByAnother;
        case LockState::Error:
            return Claim::Unusable;
        case LockState::Ours:
            break;
        }
        QLocalServer::removeServer(socketPath); // left by an instance that did not end cleanly
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(socketPath)) {
            releaseLock();
            return Claim::Unusable;
        }
        return Claim::Owned;
    }

    Holder holder() override
    {
        switch (tryLock()) {
        case LockState::Taken:
            return Holder::Another;
        case LockState::Error:
            return Holder::Unknown;
        case LockState::Ours:
            break;
        }
        releaseLock();
        return Holder::Nobody;
    }

    Delivery forward(const AppAction &action, QString *error) override
    {
        QLocalSocket socket;
        const QDeadlineTimer patience(kConnectPatienceMs);
        for (;;) {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(500))
                break;
            if (tryLock() == LockState::Ours) {
                releaseLock();
                return Delivery::NoOwner;
            }
            if (patience.hasExpired()) {
                *error = QStringLiteral("正在运行的青笺没有应答：%1").arg(socket.errorString());
                return Delivery::Failed;
            }
            // It holds the lock and is about to listen.
            QThread::msleep(20);
        }

        socket.write(encodeInstanceRequest(action));
        socket.flush();
        const QDeadlineTimer deadline(kForwardTimeoutMs);
        while (!socket.canReadLine()) {
            if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()
                || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
                if (socket.canReadLine())
                    break;
                *error = QStringLiteral("正在运行的青笺没有应答");
                return Delivery::Failed;
            }
        }
        const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
        if (answer == QLatin1String("ok"))
            return Delivery::Delivered;
        *error = QStringLiteral("正在运行的青笺没有接受动作：%1").arg(answer);
        return Delivery::Failed;
    }

private:
    enum class LockState { Ours, Taken, Error };

    LockState tryLock()
    {
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return LockState::Error;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd = fd;
            return LockState::Ours;
        }
        const int reason = errno;
        ::close(fd);
        return reason == EWOULDBLOCK ? LockState::Taken : LockState::Error;
    }

    void releaseLock()
    {
        ::close(lockFd);
        lockFd = -1;
    }

    void onNewConnection()
    {
        while (QLocalSocket *peer = server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
            readRequest(peer);
        }
    }

    void readRequest(QLocalSocket *peer)
    {
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > kMaxInstanceRequestBytes)
                peer->abort();
            return;
        }
        QString error;
        const std::optional<AppAction> action = decodeInstanceRequest(peer->readLine(), &error);
        // The answer leaves before the action runs: --quit ends this process.
        peer->write(action ? QByteArray("ok\n") : error.toUtf8() + '\n');
        peer->flush();
        peer->disconnectFromServer();
        if (action)
            QMetaObject::invokeMethod(this, [this, action = *action] { emit actionReceived(action); }, Qt::QueuedConnection);
    }

    QString lockPath;
    QString socketPath;
    int lockFd = -1;
    QLocalServer server;
};

} // namespace

std::unique_ptr<InstanceChannel> createLocalSocketInstanceChannel(const QString &folder)
{
    const QString where = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    if (where.isEmpty() || !QDir(where).exists())
        return nullptr;
    return std::make_unique<LocalSocketInstanceChannel>(where);
}

} // namespace pelorin::platform
