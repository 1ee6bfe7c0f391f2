/*
 * Rewrites the movie into a second file and renames that over the original only once it is
 * complete, so until then a failure leaves the original in place and removes the second file.
 */
#include "platform/movie/MovieRecovery.h"

#include "platform/movie/MovieMuxer.h"
#include "platform/movie/MovieSupport.h"
#include "platform/movie/MovieWriter.h"

#include <QFile>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdio>

namespace pemblo {

Expected<void> MovieRecovery::recover(const QString& path) {
    const QString part = MovieMuxer::partName(path);
    const MovieMuxer::Rewritten r = MovieMuxer::rewrite(path, part, true);
    const auto cannotWrite = [&path](int rc) {
        return Error(MovieWriter::errorDomain(), MovieWriter::cannotWrite,
                     movieText("无法写入 %1").arg(path) + QStringLiteral("：") + averrorText(rc));
    };
    if (r.rc < 0 || r.videoPackets == 0) {
        QFile::remove(part);
        // Only a failure on the writing side is reported as cannotWrite; a read failure or a file
        // without video packets means nothing could be recovered.
        if (r.rc < 0 && r.writing) return cannotWrite(r.rc);
        return Error(MovieWriter::errorDomain(), MovieWriter::encoderFailed,
                     movieText("%1 中没有可以恢复的画面。").arg(path));
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        // Taken before the removal, which may change errno.
        const int rc = AVERROR(errno);
        QFile::remove(part);
        return cannotWrite(rc);
    }
    return {};
}

}  // namespace pemblo
