// One copy of the program per settings folder: the lock and the local socket.
#include "app/SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace tovrelin {

namespace {

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "shown\n";
// A request is one short line; a peer that sends more is cut off.
constexpr qint64 kMaxRequest = 64;

} // namespace

SingleInstance::SingleInstance(const QString& folder) : m_folder(folder), m_lock(LockPath(folder))
{
    // Only a dead holder makes a lock stale, never its age: a copy may run for months.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::TakeRequests);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::LockPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral(".tovrelin.lock"));
}

QString SingleInstance::ServerName(const QString& folder)
{
    // The socket lives where only this user can reach it, named after the folder's real path so
    // that every spelling of one folder meets the same copy.
    const QString path = QFileInfo(folder).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash((path.isEmpty() ? folder : path).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QDir::tempPath();
    return QDir(runtime).filePath(
        QStringLiteral("tovrelin-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(digest)));
}

bool SingleInstance::Claim()
{
    if (!m_lock.tryLock(0))
        return m_lock.error() != QLockFile::LockFailedError;
    const QString name = ServerName(m_folder);
    // A socket left by a killed copy: the lock says that nobody listens on it.
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket this copy runs all the same; a later start then says it got no answer.
    m_server.listen(name);
    return true;
}

QString SingleInstance::AskRunningCopy(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerName(m_folder));
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return socket.errorString();
        // The running copy may have taken the lock and not yet listen.
        QThread::msleep(50);
    }
    socket.write(kRequest);
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return socket.error() == QLocalSocket::PeerClosedError
                       ? QStringLiteral("it closed the connection")
                       : socket.errorString();
        answer += socket.read(kMaxRequest);
        if (answer.size() > kMaxRequest)
            break;
    }
    return answer == kAnswer ? QString() : QStringLiteral("it gave no answer");
}

int SingleInstance::HandOverToRunningCopy() const
{
    const QString error = AskRunningCopy();
    const QByteArray folder = QDir::toNativeSeparators(m_folder).toLocal8Bit();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tovrelin: a copy for %s is running but did not answer: %s\n",
                     folder.constData(), error.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "tovrelin: a copy for %s is running; its log window is shown.\n",
                 folder.constData());
    return 0;
}

void SingleInstance::TakeRequests()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequest);
            if (request == kRequest) {
                if (OnShowRequest)
                    OnShowRequest();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace tovrelin
