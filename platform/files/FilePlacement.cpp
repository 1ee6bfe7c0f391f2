/*
 * Wraps POSIX calls so that a failure comes back as the errno of the first step that failed. Both
 * functions that make a file open it exclusively, send their bytes through writeAll and end in
 * finish, which closes the descriptor whatever happened before. Moves and checks work on names
 * alone, and nothing is shared between calls.
 */
#include "platform/files/FilePlacement.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pemblo {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// 0, or the errno of the failed call. Interrupted calls are repeated.
int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. Each
        // call is capped at 1 MiB: 3 MiB need at least three.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// Ends a file written through `fd`: synced (a full disk may only show here) and closed.
int finish(int fd, int error) {
    // An earlier error skips the sync and is never overwritten, so the caller learns the first
    // cause.
    if (!error && ::fsync(fd) != 0) error = errno;
    // EINTR is not reported, nor is close repeated: Linux has already released the descriptor by
    // then, and its number may belong to another thread.
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    return error;
}

int openNew(const QString& path) {
    // O_EXCL makes the test for a free name and the creation one step, so two callers cannot both
    // get the name; a dangling link there also fails with EEXIST.
    return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

}  // namespace

int FilePlacement::writeNewFile(const QString& path, const QByteArray& data) {
    const int fd = openNew(path);
    if (fd < 0) return errno;
    return finish(fd, writeAll(fd, data.constData(), data.size()));
}

int FilePlacement::copyIntoNewFile(const QString& from, const QString& to) {
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = openNew(to);
    if (out < 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(in);
        return error;
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        // Zero is the end of the file and leaves error at 0; a negative count leaves with the
        // errno just stored.
        if (n <= 0) break;
        if ((error = writeAll(out, buffer.data(), n)) != 0) break;
    }
    ::close(in);
    return finish(out, error);
}

int FilePlacement::moveNoReplace(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a missing flag or system call leads to the fallback; EEXIST and EXDEV go straight to
    // the caller. The fallback still never replaces, since link fails with EEXIST on a taken name.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that flag: a second name, then the first one goes.
    if (::link(native(from).constData(), native(to).constData()) != 0) return errno;
    ::unlink(native(from).constData());
    return 0;
}

int FilePlacement::moveReplacing(const QString& from, const QString& to) {
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

void FilePlacement::remove(const QString& path) { ::unlink(native(path).constData()); }

bool FilePlacement::exists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

bool FilePlacement::isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FilePlacement::sameFile(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    // stat follows links, so a link and its target count as the same file; an inode number is
    // unique only within its device.
    return ::stat(native(a).constData(), &first) == 0 && ::stat(native(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int FilePlacement::checkListable(const QString& folder) {
    DIR* listing = ::opendir(native(folder).constData());
    if (!listing) return errno;
    ::closedir(listing);
    return 0;
}

bool FilePlacement::alreadyExists(int error) { return error == EEXIST; }
bool FilePlacement::crossesFileSystems(int error) { return error == EXDEV; }

}  // namespace pemblo
