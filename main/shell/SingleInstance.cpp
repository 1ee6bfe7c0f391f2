#include "main/shell/SingleInstance.h"

#include "main/common/CacheFolder.h"
#include "platform/core/LocalChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pemblo {

namespace {
const QByteArray reopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray reopenAnswer = QByteArrayLiteral("ok\n");

// A folder only this user can enter: ours, a real folder (no link), no access for others.
// With `tighten`, a folder of ours that others may enter is closed to them first.
bool privateFolder(const QString& path, bool tighten) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) == 0) return true;
    return tighten && ::chmod(native.constData(), 0700) == 0;
}

// privateFolder() of `path`, made (mode 0700) when it is missing.
bool madePrivate(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return privateFolder(path, true);
}
}  // namespace

QString SingleInstance::runtimeFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && privateFolder(runtime, false)) return runtime;
    // As Qt's own runtime folder does without the variable: one of our own in the
    // temporary folder, never a shared name another user could take first.
    QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("pemblo-%1").arg(::geteuid()));
    if (madePrivate(own)) return own;
    // That name is taken (by another user, or a link): a folder under our own cache folder,
    // which nobody else can make.
    const QString cached = pembloCacheFolder();
    if (!QDir().mkpath(QFileInfo(cached).absolutePath())) return {};
    return madePrivate(cached) ? cached : QString();
}

QString SingleInstance::defaultName() {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("pemblo.socket"));
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::lock() {
    if (lockFd_ >= 0) return true;
    if (name_.isEmpty()) {
        lockFailed_ = true;
        return false;
    }
    const QByteArray path = QFile::encodeName(name_ + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lockFailed_ = true;
        return false;
    }
    lockFailed_ = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (lock()) {
            if (listen(reopen_)) return Claim::primary;
            // A server of a start that does not take the lock answers there: hand over to it.
            if (handOver(std::max<qint64>(deadline.remainingTime(), 200))) return Claim::handedOver;
            return Claim::primary;
        }
        if (lockFailed_) return Claim::unavailable;
        // The holder may still be starting: its socket comes up shortly.
        if (handOver(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 50, 500)))) return Claim::handedOver;
        if (deadline.hasExpired()) return Claim::ownerNotAnswering;
        QThread::msleep(50);
    }
}

bool SingleInstance::handOver(int timeoutMs) {
    if (name_.isEmpty()) return false;
    // The answer tells that a running instance took the request, not a stale socket.
    const std::optional<QByteArray> answer = LocalChannel::ask(name_, reopenRequest, reopenAnswer.size(), timeoutMs);
    return answer && answer->startsWith(reopenAnswer);
}

bool SingleInstance::listen(std::function<void()> reopen) {
    reopen_ = std::move(reopen);
    if (name_.isEmpty()) return false;
    const auto answer = [this](const QByteArray& line) -> QByteArray {
        if (line + '\n' != reopenRequest) return {};
        // Once the answer has gone out.
        QTimer::singleShot(0, this, [this] {
            if (reopen_) reopen_();
        });
        return reopenAnswer;
    };
    server_ = std::make_unique<LocalChannel>();
    // Bound directly, an existing name fails, and the private runtime folder keeps others out.
    if (!server_->listen(name_, reopenRequest.size(), answer)) {
        // A socket file left by an instance that ended without cleaning up: removed only
        // when nobody answers on it.
        if (!QFile::exists(name_) || LocalChannel::answers(name_, 200) || !QFile::remove(name_) ||
            !server_->listen(name_, reopenRequest.size(), answer)) {
            server_.reset();
            return false;
        }
    }
    return true;
}

}  // namespace pemblo
