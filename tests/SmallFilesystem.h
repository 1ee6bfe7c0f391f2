#pragma once
// A file system of its own, a few kilobytes large, to run out of space on: a tmpfs mounted on
// a new temporary folder, or on a folder the test names; read-only when asked. Needs the right to mount (root in the
// test containers); tests skip without it.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace pemblo::test {

class SmallFilesystem {
public:
    explicit SmallFilesystem(int kilobytes) : SmallFilesystem(kilobytes, QString()) {}
    SmallFilesystem(int kilobytes, const QString& on, bool readOnly = false) : path_(on.isEmpty() ? dir_.path() : on) {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted_ = dir_.isValid() && QDir().mkpath(path_) &&
                   ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                           options.constData()) == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool mounted() const { return mounted_; }
    QString path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
};

}  // namespace pemblo::test
