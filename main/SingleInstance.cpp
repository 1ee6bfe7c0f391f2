/*
 * Keeps one instance per user by means of a local socket whose name carries the user id. A later
 * start connects, sends one request line and waits for the answer line; the running instance
 * answers and then calls its reopen callback. Both sides must use the same name and the same two
 * byte strings.
 */
#include "main/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace pemblo {

namespace {
const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray reopenAnswer = QByteArrayLiteral("ok\n");
}  // namespace

QString SingleInstance::defaultName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id keeps users apart where the name falls back to the shared temporary directory.
    const QString file = QStringLiteral("pemblo-%1.socket").arg(::getuid());
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(file);
    return file;  // QLocalServer puts a bare name into the temporary directory
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

// The timeout applies to each wait separately, so connecting, writing and reading can together
// block for longer than `timeoutMs`.
bool SingleInstance::handOver(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The answer tells that a running instance took the request, not a stale socket.
    while (socket.bytesAvailable() < reopenAnswer.size() && socket.waitForReadyRead(timeoutMs)) {}
    return socket.readAll().startsWith(reopenAnswer);
}

bool SingleInstance::listen(std::function<void()> reopen) {
    reopen_ = std::move(reopen);
    server_ = std::make_unique<QLocalServer>();
    // Limits access to the socket to the user who runs this process; it has to be set before
    // listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by an instance that ended without cleaning up.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // The socket is its own context here, so it is deleted after the peer hangs up,
            // whichever side closed first.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A request may arrive in pieces; nothing is consumed until its newline is there,
                // and the next readyRead tries again.
                if (!socket->canReadLine()) return;
                const QByteArray line = socket->readLine();
                if (line != reopenRequest) {
                    socket->disconnectFromServer();
                    return;
                }
                socket->write(reopenAnswer);
                // Pushes the answer out before the callback runs, so the waiting start is not held
                // up by the work of reopening.
                socket->flush();
                if (reopen_) reopen_();
            });
        }
    });
    return true;
}

}  // namespace pemblo
