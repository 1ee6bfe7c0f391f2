#include "platform/core/LocalChannel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pemblo {

namespace {

std::optional<sockaddr_un> addressOf(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return std::nullopt;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return address;
}

// A socket that will not outlive the call.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Waits until `fd` is ready for `events`; false once the deadline has passed.
bool ready(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// A connected socket to `path`, or -1. A server whose queue of connections is full is asked
// again until the deadline; no server (a stale socket file, or none) fails at once.
int connectTo(const QString& path, const QDeadlineTimer& deadline) {
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address) return -1;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if ((error != EAGAIN && error != EINTR) || deadline.hasExpired()) return -1;
        QThread::msleep(5);
    }
}

}  // namespace

struct LocalChannel::Client {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray received;
};

LocalChannel::LocalChannel(QObject* parent) : QObject(parent) {}

LocalChannel::~LocalChannel() {
    while (!clients_.empty()) drop(clients_.begin()->first);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

bool LocalChannel::listen(const QString& path, qsizetype maxLine, Answer answer) {
    if (listenFd_ >= 0) return false;
    const std::optional<sockaddr_un> address = addressOf(path);
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind() makes the file and fails on any existing one.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        ::close(fd);
        return false;
    }
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        ::unlink(address->sun_path);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    maxLine_ = maxLine;
    answer_ = std::move(answer);
    acceptor_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &LocalChannel::accept);
    return true;
}

void LocalChannel::accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none left (EAGAIN), or the client gave up before it was taken
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client->notifier, &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        clients_[fd] = std::move(client);
    }
}

void LocalChannel::read(int fd) {
    const auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    Client& client = *it->second;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            client.received.append(buffer, n);
            if (client.received.size() > maxLine_ && !client.received.left(maxLine_).contains('\n')) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!client.received.contains('\n')) return;  // the rest of the line is still to come
            break;
        }
        break;  // the client went away, or failed
    }
    const qsizetype end = client.received.indexOf('\n');
    if (end >= 0 && end < maxLine_) {
        const QByteArray reply = answer_ ? answer_(client.received.left(end)) : QByteArray();
        // A few bytes into an empty socket buffer: sent at once, or the client is gone.
        if (!reply.isEmpty()) (void)::send(fd, reply.constData(), static_cast<std::size_t>(reply.size()), MSG_NOSIGNAL);
    }
    drop(fd);
}

void LocalChannel::drop(int fd) {
    const auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    // The notifier may be the one whose signal is being handled.
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    ::close(fd);
    clients_.erase(it);
}

std::optional<QByteArray> LocalChannel::ask(const QString& path, const QByteArray& request, qsizetype answerSize,
                                            int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const Fd socket{connectTo(path, deadline)};
    if (socket.fd < 0) return std::nullopt;
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket.fd, request.constData() + sent, static_cast<std::size_t>(request.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!ready(socket.fd, POLLOUT, deadline)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    QByteArray answer;
    char buffer[256];
    while (answer.size() < answerSize) {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            answer.append(buffer, n);
        } else if (n == 0) {
            break;  // the server closed the connection: that is all of the answer
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !ready(socket.fd, POLLIN, deadline)) {
            return answer.isEmpty() ? std::nullopt : std::optional(answer);
        }
    }
    return answer;
}

bool LocalChannel::answers(const QString& path, int timeoutMs) {
    const Fd socket{connectTo(path, QDeadlineTimer(timeoutMs))};
    return socket.fd >= 0;
}

}  // namespace pemblo
